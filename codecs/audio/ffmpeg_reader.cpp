/*
 * Reads a media file's packets into one queue for video and one for sound, decodes both on demand
 * and offers the sound as sound sources. Whichever side runs short calls ReadPacket, which may
 * fill the other side's queue instead. Decoded sound passes as interleaved floats through a ring
 * buffer, with a spill for what does not fit, while m_drop and m_silence line it up with the
 * wanted position. A container seek resets this shared state, and the first sound packet after it
 * sets the alignment anew.
 */
#include "codecs/audio/ffmpeg_reader.h"

#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <cstring>

#include "media/ffmpeg/ffmpeg_calls.h"

namespace {

constexpr int64_t kMicro = 1000000;
constexpr AVRational kMicroBase{1, 1000000};

int64_t NowMs() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return int64_t(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

void SleepMs(int ms) {
  // ms has to stay below 1000, since nanosleep rejects a nanosecond field of a full second. A
  // signal cuts the sleep short, and the loop then sleeps the time left.
  struct timespec wait = {0, long(ms) * 1000000L}, left;
  while (nanosleep(&wait, &left) != 0 && errno == EINTR) wait = left;
}

void FreePacket(AVPacket*& packet) { LFFMPEG_av_packet_free(&packet); }

// The priming FFmpeg removes from this packet's decoded samples.
int64_t SkipSamples(const AVPacket* packet) {
  size_t size = 0;
  const uint8_t* data = LFFMPEG_av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
  if (!data || size < 4) return 0;
  // The count is stored in little-endian order: 0x40, 0x04, 0, 0 give 1088. Each byte is widened
  // first, because a large top byte shifted by 24 would not fit an int.
  return int64_t(uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24);
}

}  // namespace

// ---- LFFMPEGAudioInput

LFFMPEGAudioInput::~LFFMPEGAudioInput() {
  if (m_audioDecoder) {
    LFFMPEG_avcodec_close(m_audioDecoder);
    LFFMPEG_avcodec_free_context(&m_audioDecoder);
  }
}

int64_t LFFMPEGAudioInput::FillAudio(int64_t) { return 0; }
void LFFMPEGAudioInput::ReadAudio(float*, int64_t) {}
bool LFFMPEGAudioInput::IsAudioActive() { return false; }

// The result counts interleaved samples, the unit of m_drop: MP3 gives 2210 in stereo and 1105 in
// mono. SeekAudioToFrame divides by the channels to get frames.
int64_t LFFMPEGAudioInput::GetAudioDecoderDelay() const {
  if (!m_audioDecoder) return 0;
  if (m_audioDecoder->codec_id == AV_CODEC_ID_WMAV2) return 8200;
  if (m_audioDecoder->codec_id == AV_CODEC_ID_MP3) return 1105 * int64_t(m_channels);
  return 0;
}

// Equal positions mean an empty ring. Once the writer has wrapped round, the ring's size is added:
// size 10, read 8, write 3 gives -5 + 10 = 5 samples.
int64_t LFFMPEGAudioInput::RingContent() const {
  const int64_t n = int64_t(m_ringWrite) - int64_t(m_ringRead);
  return n < 0 ? n + int64_t(m_ring.size()) : n;
}

// One slot stays unused, because a completely full ring would have equal positions and look empty.
int64_t LFFMPEGAudioInput::RingFree() const { return m_ring.empty() ? 0 : int64_t(m_ring.size()) - 1 - RingContent(); }

// Stores what fits and returns that count, so the caller has to keep the rest. Runs stop at the
// ring's end: with size 10, write position 8 and 4 samples, two go to the end and two to the
// start.
int64_t LFFMPEGAudioInput::RingWrite(const float* samples, int64_t count) {
  const int64_t n = std::min(count, RingFree());
  const size_t size = m_ring.size();
  for (int64_t done = 0; done < n;) {
    const int64_t run = std::min<int64_t>(n - done, int64_t(size - m_ringWrite));
    std::copy(samples + done, samples + done + run, m_ring.begin() + ptrdiff_t(m_ringWrite));
    m_ringWrite = (m_ringWrite + size_t(run)) % size;
    done += run;
  }
  return n;
}

// Returns fewer samples than asked for when the ring runs out. With a null out they are only
// skipped, which Seek uses to discard sound.
int64_t LFFMPEGAudioInput::RingRead(float* out, int64_t count) {
  const int64_t n = std::min(count, RingContent());
  const size_t size = m_ring.size();
  for (int64_t done = 0; done < n;) {
    const int64_t run = std::min<int64_t>(n - done, int64_t(size - m_ringRead));
    if (out)
      std::copy(m_ring.begin() + ptrdiff_t(m_ringRead), m_ring.begin() + ptrdiff_t(m_ringRead + run), out + done);
    m_ringRead = (m_ringRead + size_t(run)) % size;
    done += run;
  }
  return n;
}

// ---- LFFMPEGReader: packets and video

LFFMPEGReader::LFFMPEGReader() = default;

LFFMPEGReader::~LFFMPEGReader() {
  FlushPacketQueues();
  FreePacket(m_heldVideo);
  LFFMPEG_av_frame_free(&m_soundFrame);
}

void LFFMPEGReader::FlushPacketQueues() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_videoQueueLock);
    for (AVPacket*& p : m_videoQueue) FreePacket(p);
    m_videoQueue.clear();
  }
  std::lock_guard<std::recursive_mutex> lock(m_soundQueueLock);
  for (AVPacket*& p : m_soundQueue) FreePacket(p);
  m_soundQueue.clear();
}

AVPacket* LFFMPEGReader::TakeQueued(std::list<AVPacket*>& queue, std::recursive_mutex& lock) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  if (queue.empty()) return nullptr;
  AVPacket* packet = queue.front();
  queue.pop_front();
  return packet;
}

// True means that reading may go on, not that a packet was queued: a retry, a packet of another
// stream and a failed copy return true as well. Callers therefore look into their queue again.
bool LFFMPEGReader::ReadPacket() {
  std::lock_guard<std::recursive_mutex> lock(m_readLock);
  if (m_inputExhausted || !m_format) return false;
  AVPacket* packet = LFFMPEG_av_packet_alloc();
  if (!packet) return false;
  const int result = LFFMPEG_av_read_frame(m_format, packet);
  if (result == kLFFMPEGTryAgain) {
    FreePacket(packet);
    SleepMs(10);
    return true;
  }
  if (result < 0) {
    FreePacket(packet);
    // Other errors count as the end of the input. The flag then stays set until a seek clears it.
    m_inputExhausted = true;
    return false;
  }
  const bool video = packet->stream_index == m_videoStream && m_videoStream >= 0;
  const bool sound = packet->stream_index == m_audioStream && m_audioStream >= 0;
  if (!video && !sound) {
    FreePacket(packet);
    return true;
  }
  if (m_format->iformat && strcmp(m_format->iformat->name, "dv") == 0) {
    // The demuxer reuses its buffer: the queue keeps a counted copy.
    AVPacket* copy = LFFMPEG_av_packet_alloc();
    if (!copy || LFFMPEG_av_packet_ref(copy, packet) < 0) {
      FreePacket(copy);
      FreePacket(packet);
      return true;
    }
    FreePacket(packet);
    packet = copy;
  }
  if (video) {
    std::lock_guard<std::recursive_mutex> guard(m_videoQueueLock);
    m_videoQueue.push_back(packet);
  } else {
    std::lock_guard<std::recursive_mutex> guard(m_soundQueueLock);
    m_soundQueue.push_back(packet);
  }
  return true;
}

bool LFFMPEGReader::DrainVideoDecoder(LFFMPEGPacketInfo* packet) {
  (void)packet;
  int got = 0;
  AVPacket empty{};
  empty.stream_index = m_videoStream;
  DecodeVideoPacket(&empty, m_decodedSinceSeek, true, &got, -1);
  return got != 0;
}

// Works in two modes. Without packet it decodes until m_frameReady is set; with packet it stops
// after the next video packet and lends out its data. A negative timeLimitMs means no time limit,
// and then the hundredth empty packet ends the call. Each pass takes one step and checks the
// conditions again.
bool LFFMPEGReader::DecodeNextVideoFrame(int64_t timeLimitMs, bool keyFramesOnly, LFFMPEGPacketInfo* packet) {
  AVStream* stream = GetVideoStream();
  if (!m_format || !m_videoDecoder || !stream) return false;
  if (!packet && m_frameReady) return true;
  const int64_t start = timeLimitMs >= 0 ? NowMs() : 0;
  int emptyPackets = 0;
  for (;;) {
    // Frees the packet of the previous pass or call, so data lent out through packet is valid only
    // up to here.
    FreePacket(m_heldVideo);
    if (!packet && m_frameReady) return true;
    // Pictures the decoder gave for an earlier packet come first.
    if (!packet && TakeQueuedPicture(m_decodedSinceSeek)) continue;
    if (m_videoEnded) return false;
    if (timeLimitMs < 0) {
      if (emptyPackets > 99) return false;
    } else if (NowMs() - start > timeLimitMs) {
      // While a seek decodes its way from the key frame to its target, what
      // was decoded lies before the target: handed out, it would carry the
      // target's time (a trim would start with a picture from before its
      // start, on a machine too busy to reach the target in time). The
      // caller asks again and the decoding goes on from where it is.
      if (packet || !m_last || m_seeking) return false;
      if (!ConvertPicture(m_last)) return false;
      m_frameReady = true;
      return true;
    }
    // Sound back-pressure: the consumer must read sound first.
    if (m_audioStream >= 0 && !m_ring.empty()) {
      std::lock_guard<std::recursive_mutex> lock(m_seekLock);
      // The ring holds 4-byte floats, so this stops with fewer than 288000 of them free, which is
      // three seconds of 48 kHz stereo. Reading on for video would only queue more sound.
      if (RingFree() * 4 < 1152000) return false;
    }
    m_heldVideo = TakeQueued(m_videoQueue, m_videoQueueLock);
    if (m_heldVideo) {
      if (m_heldVideo->size == 0) emptyPackets++;
      if (!keyFramesOnly || (m_heldVideo->flags & AV_PKT_FLAG_KEY)) {
        const bool decoded = m_decodedSinceSeek;
        DecodeVideoPacket(m_heldVideo, decoded, packet == nullptr, nullptr, -1);
        if (packet) {
          packet->pts = m_heldVideo->pts;
          packet->dts = m_heldVideo->dts;
          packet->timeBaseNum = stream->time_base.num;
          packet->timeBaseDen = stream->time_base.den;
          packet->flags = m_heldVideo->flags;
          packet->data = m_heldVideo->data;
          packet->size = m_heldVideo->size;
          m_frameReady = false;
          return true;  // the packet stays held until the next call
        }
      }
      continue;
    }
    if (!m_inputExhausted) {
      ReadPacket();
      continue;
    }
    if (keyFramesOnly || packet) {
      m_videoEnded = true;
      return false;
    }
    if (DrainVideoDecoder(nullptr)) continue;
    m_videoEnded = true;
    if (m_seeking && m_pending) {
      // Sought past the last picture: the last one is shown.
      m_seeking = false;
      m_frameTimeMs = m_pendingTime;
      const bool ok = ConvertPicture(m_pending);
      ClearSeekPictures();
      m_frameReady = ok;
      return ok;
    }
    return false;
  }
}

bool LFFMPEGReader::ReadVideoPacket(LFFMPEGPacketInfo* packet) { return DecodeNextVideoFrame(-1, false, packet); }

bool LFFMPEGReader::ReadVideoFrame(LProcessInterface* owner, LVideoFrame& frame, int64_t waitMs) {
  (void)owner;
  if (!m_frameReady && !DecodeNextVideoFrame(waitMs, false, nullptr)) return false;
  // After a seek two pictures may wait, m_pending and the later m_after. The first call hands out
  // m_pending and frees it; m_seeking stays set while m_after exists, so the second call comes
  // here, converts m_after and ends the seek. Without m_pending the first call already does this.
  if (m_seeking && !m_pending) {
    if (m_after) ConvertPicture(m_after);
    LFFMPEG_av_frame_free(&m_after);
    m_seeking = false;
  }
  if (!m_current) return false;
  if (!AttachPictureToFrame(frame)) return false;
  if (m_seeking && m_pending) {
    LFFMPEG_av_frame_free(&m_pending);
    if (!m_after) {
      m_seeking = false;
    } else {
      // The next read hands out the first picture after the target.
      m_frameReady = true;
      m_frameTimeMs = m_afterTime;
    }
  }
  return true;
}

bool LFFMPEGReader::IsAudioActive() { return m_audioStream >= 0 && !m_soundEnded; }

// Two ways lead to the target: decoding on when it lies ahead in the same key frame group, else a
// container seek with flushed decoders and queues. Both only set the state, and later reads decode
// the rest of the way. Files without a video decoder go to SeekAudioOnly.
bool LFFMPEGReader::Seek(int64_t ms) {
  if (!m_format || m_swf) return false;
  AVStream* stream = GetVideoStream();
  if (!m_videoDecoder || !stream) return SeekAudioOnly(ms);
  std::lock_guard<std::recursive_mutex> lock(m_seekLock);
  const AVRational base = stream->time_base;
  const int64_t offset = OffsetInStreamBase();
  int64_t target = std::max<int64_t>(LFFMPEG_av_rescale_q(ms * 1000, kMicroBase, base) - offset, 0);
  const int64_t sampleTarget = m_ring.empty() ? 0 : int64_t(m_sampleRate) * ms / 1000;
  // The seek can make the demuxer add index entries, so the count is asked again after it. With
  // fewer than two, the key frame search below is left out.
  if (LFFMPEG_avformat_index_get_entries_count(stream) < 2) {
    if (LFFMPEG_av_seek_frame(m_format, m_videoStream, target, AVSEEK_FLAG_BACKWARD) < 0) return false;
  }
  bool fullSeek = LFFMPEG_avformat_index_get_entries_count(stream) < 2;
  int64_t reported = ms;
  int64_t seekPosition = target;
  int64_t current = AV_NOPTS_VALUE;
  if (!fullSeek) {
    const int count = LFFMPEG_avformat_index_get_entries_count(stream);
    const AVIndexEntry* firstKey = nullptr;
    for (int i = 0; i < count && !firstKey; i++) {
      const AVIndexEntry* e = LFFMPEG_avformat_index_get_entry(stream, i);
      if (e && (e->flags & AVINDEX_KEYFRAME)) firstKey = e;
    }
    if (!firstKey) return false;
    // Decoding cannot start before the first key frame, so the target moves up to it and the
    // reported time follows, rounded: 80600 microseconds become 81 ms.
    if (target < firstKey->timestamp) {
      target = firstKey->timestamp;
      reported = (LFFMPEG_av_rescale_q(target, base, kMicroBase) + m_offsetUs + 500) / 1000;
    }
    if (m_lastPacketUs != AV_NOPTS_VALUE) current = LFFMPEG_av_rescale_q(m_lastPacketUs, kMicroBase, base) - offset;
    if (current == target && m_frameReady && m_delivered == sampleTarget) return true;
    m_frameReady = false;
    const int k = LFFMPEG_av_index_search_timestamp(stream, target, AVSEEK_FLAG_BACKWARD);
    if (k < 0) return false;
    const AVIndexEntry* entry = LFFMPEG_avformat_index_get_entry(stream, k);
    if (!entry) return false;
    const int64_t entryMs = LFFMPEG_av_rescale_q(entry->timestamp, base, AVRational{1, 1000});
    // An entry within a second of the wanted time is sought by its own timestamp: for 5000 ms, one
    // at 4200 ms is used. With one at 3500 ms the target itself is passed on.
    seekPosition = std::llabs(entryMs - ms) <= 1000 ? entry->timestamp : target;
    // Forward inside one key-frame group: decode on, no container seek.
    int kc = current != AV_NOPTS_VALUE ? LFFMPEG_av_index_search_timestamp(stream, current, AVSEEK_FLAG_BACKWARD) : -2;
    // -1 means that the position lies before the first index entry, which counts as the first key
    // frame's group; the subtraction gives that entry's index. -2, for an unknown position, never
    // equals k.
    if (kc == -1) kc = int(firstKey - LFFMPEG_avformat_index_get_entry(stream, 0));
    if (current != AV_NOPTS_VALUE && current < target && m_delivered <= sampleTarget && kc == k && m_decodedSinceSeek) {
      if (!m_ring.empty()) {
        // Sound up to the target is dropped, first from the ring and the rest as it is decoded.
        // From frame 44100 to 88200 in stereo that is 88200 samples; with 50000 in the ring, 38200
        // go to m_drop.
        int64_t drop = (sampleTarget - m_delivered) * m_channels;
        drop -= RingRead(nullptr, drop);
        m_drop += drop;
      }
    } else {
      fullSeek = true;
    }
  }
  if (fullSeek) {
    if (LFFMPEG_av_seek_frame(m_format, m_videoStream, seekPosition, AVSEEK_FLAG_BACKWARD) < 0) return false;
    m_aligned = false;
    m_decodedOnce = true;
    m_soundExpectedUs = AV_NOPTS_VALUE;
    m_expectedUs = AV_NOPTS_VALUE;
    FlushPacketQueues();
    m_drop = m_silence = 0;
    m_spill.clear();
    if (m_audioStream >= 0 && !m_ring.empty()) {
      LFFMPEG_avcodec_flush_buffers(m_audioDecoder);
      RingClear();
      m_soundDrainSent = false;
      // m_seekSample is the frame the container seek aims at, m_drop the samples from there to the
      // reported time: from 4200 to 5000 ms at 44100 Hz stereo, 70560.
      m_seekSample = LFFMPEG_av_rescale_q(seekPosition + offset, base, AVRational{1, m_sampleRate});
      const int64_t positionUs = LFFMPEG_av_rescale_q(seekPosition, base, kMicroBase) + m_offsetUs;
      m_drop =
          std::max<int64_t>(0, LFFMPEG_av_rescale_rnd(reported * 1000 - positionUs, int64_t(m_sampleRate) * m_channels,
                                                      kMicro, AV_ROUND_NEAR_INF));
      m_drop -= m_drop % m_channels;
    }
    // Without the flush the decoder would build on pictures of the old place, and after a drain it
    // would take no more packets.
    LFFMPEG_avcodec_flush_buffers(m_videoDecoder);
    for (AVFrame* f : m_queued) LFFMPEG_av_frame_free(&f);
    m_queued.clear();
    m_drainSent = false;
  }
  // Both ways meet here. While m_seeking is set, DecodeNextVideoFrame does not repeat an old
  // picture when its time runs out.
  m_seeking = true;
  ClearSeekPictures();
  m_frameReady = false;
  m_frameTimeMs = reported;
  m_delivered = sampleTarget;
  m_videoEnded = m_soundEnded = m_inputExhausted = false;
  m_decodedSinceSeek = false;
  m_audioCorrectionUs = 0;
  return true;
}

// ---- Sound

int LFFMPEGReader::CountAudioStreams() const {
  if (!m_format) return 0;
  int n = 0;
  for (unsigned i = 0; i < m_format->nb_streams; i++)
    if (m_format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) n++;
  return n;
}

// Apart from -1, which is left to FFmpeg, the value is tried as a stream id, then as a position
// among the usable sound streams; last comes the first usable one, or failing that the first sound
// stream. With sound ids 256 and 257, both 257 and 1 give the second stream and 9 gives the first.
int LFFMPEGReader::SelectAudioStream(int which, bool requireParameters) const {
  if (!m_format) return -1;
  if (which == -1) {
    const int index = LFFMPEG_av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, nullptr);
    return index < 0 ? -1 : index;
  }
  int first = -1, firstAny = -1, position = 0;
  for (unsigned i = 0; i < m_format->nb_streams; i++) {
    const AVCodecParameters* p = m_format->streams[i]->codecpar;
    if (p->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    if (firstAny < 0) firstAny = int(i);
    if (requireParameters && (p->bit_rate == 0 || p->ch_layout.nb_channels == 0 || p->sample_rate == 0)) continue;
    if (m_format->streams[i]->id == which) return int(i);
    if (first < 0) first = int(i);
  }
  for (unsigned i = 0; i < m_format->nb_streams; i++) {
    const AVCodecParameters* p = m_format->streams[i]->codecpar;
    if (p->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    if (requireParameters && (p->bit_rate == 0 || p->ch_layout.nb_channels == 0 || p->sample_rate == 0)) continue;
    if (position++ == which) return int(i);
  }
  return first >= 0 ? first : firstAny;
}

bool LFFMPEGReader::SelectAudioDecoder(int which, char* componentName, bool requireParameters) const {
  if (componentName) componentName[0] = 0;
  if (m_audioDecoder) return false;
  const int stream = SelectAudioStream(which, requireParameters);
  return stream >= 0 && LFFMPEG_avcodec_find_decoder(m_format->streams[stream]->codecpar->codec_id) != nullptr;
}

LSoundSource LFFMPEGReader::OpenAudioDecoder(const LCountedPtr<LFFMPEGReader>& handle, int which,
                                             bool requireParameters) {
  LFFMPEGReader* r = handle.Get();
  if (!r || !r->m_format) return LSoundSourceNull::Create(LSoundErrorEmpty);
  return OpenAudioStream(handle, r->SelectAudioStream(which, requireParameters));
}

LSoundSource LFFMPEGReader::OpenAudioStream(const LCountedPtr<LFFMPEGReader>& handle, int index) {
  LFFMPEGReader* r = handle.Get();
  if (!r || !r->m_format) return LSoundSourceNull::Create(LSoundErrorEmpty);
  if (index < 0 || unsigned(index) >= r->m_format->nb_streams ||
      r->m_format->streams[index]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
    return LSoundSourceNull::Create(18);
  AVStream* stream = r->m_format->streams[index];
  if (!r->m_audioDecoder) {
    const AVCodec* codec = LFFMPEG_avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* decoder = LFFMPEGMakeDecoderContext(stream, codec);
    if (!decoder || LFFMPEG_avcodec_open2(decoder, codec, nullptr) != 0) {
      LFFMPEG_avcodec_free_context(&decoder);
      return LSoundSourceNull::Create(LSoundErrorEncoding);
    }
    r->m_audioDecoder = decoder;
  }
  const int rate = r->m_audioDecoder->sample_rate;
  const int channels = r->m_audioDecoder->ch_layout.nb_channels;
  // The channel count goes to the sound source as a uchar, hence the limit of 255. A failure
  // closes the decoder again.
  if (rate <= 0 || channels <= 0 || channels > 255 || !(r->m_soundFrame = LFFMPEG_av_frame_alloc())) {
    LFFMPEG_avcodec_close(r->m_audioDecoder);
    LFFMPEG_avcodec_free_context(&r->m_audioDecoder);
    return LSoundSourceNull::Create(LSoundErrorEncoding);
  }
  r->m_sampleRate = rate;
  r->m_channels = channels;
  // An allocated ring is also the sign, tested by other methods, that sound is open.
  r->m_ring.assign(size_t(kRingSamples), 0.0f);
  r->RingClear();
  if (r->m_format->start_time != AV_NOPTS_VALUE) r->m_audioStartOffsetUs = -r->m_format->start_time;
  // Set after the decoder and the ring, because ReadPacket queues sound packets once this index
  // matches.
  r->m_audioStream = index;
  return LSoundSource(new LFFMPEGSoundSource(handle, rate, uchar(channels)));
}

// Has to run before the packet is decoded: it moves the packet's times and sets the m_drop and
// m_silence that WriteSamples and ReadAudio then use up.
void LFFMPEGReader::AdjustAudioPacketTimes(AVPacket* packet) {
  AVStream* stream = m_format->streams[m_audioStream];
  const AVRational base = stream->time_base;
  const int64_t shift = LFFMPEG_av_rescale_q(m_audioCorrectionUs + m_audioStartOffsetUs, kMicroBase, base);
  if (packet->dts != AV_NOPTS_VALUE) packet->dts += shift;
  if (packet->pts != AV_NOPTS_VALUE) packet->pts += shift;
  if (!m_aligned) {
    const int64_t skip = SkipSamples(packet);
    if (skip > 0 && m_fixedDelay) {
      // The stream declares its priming and FFmpeg removes it.
      m_drop = std::max<int64_t>(0, m_drop - GetAudioDecoderDelay());
      m_fixedDelay = false;
    }
    if (packet->pts != AV_NOPTS_VALUE) {
      // The first decoded sample's frame against the seek target.
      const int64_t p = LFFMPEG_av_rescale_q(packet->pts, base, AVRational{1, m_sampleRate}) + skip;
      // A start after the target is preceded by silence, an earlier one is cut: with t = 44100 in
      // stereo, p = 45000 gives 1800 samples of silence and p = 43000 drops 2200.
      const int64_t t = m_seekSample;
      if (p > t) m_silence = (p - t) / m_sampleRate < 61 ? (p - t) * m_channels : 60 * m_channels;
      if (p < t) m_drop += (t - p) * m_channels;
    }
    m_aligned = true;
  }
  if (packet->dts != AV_NOPTS_VALUE && m_soundExpectedUs != AV_NOPTS_VALUE) {
    const int64_t t = LFFMPEG_av_rescale_q(packet->dts, base, kMicroBase);
    const int64_t d = t - m_soundExpectedUs;
    // More than ten seconds off, or behind the clock, counts as a jump in the time stamps. With 5
    // s expected and 95 s found, the correction falls by 90 s: this packet moves back to 5 s, and
    // the shift above moves the next ones.
    if (d > 10 * kMicro || d < -10 * kMicro || t + 1 < m_soundClockUs) {
      m_audioCorrectionUs -= d;
      const int64_t dBase = LFFMPEG_av_rescale_q(d, kMicroBase, base);
      packet->dts -= dBase;
      if (packet->pts != AV_NOPTS_VALUE) packet->pts -= dBase;
    }
  }
  if (m_soundExpectedUs == AV_NOPTS_VALUE) m_soundExpectedUs = m_soundClockUs;
  if (packet->dts != AV_NOPTS_VALUE)
    m_soundClockUs = m_soundExpectedUs = LFFMPEG_av_rescale_q(packet->dts, base, kMicroBase);
  else
    m_soundClockUs = m_soundExpectedUs;
}

bool LFFMPEGReader::WriteSamples(const AVFrame* frame) {
  const int channels = m_channels;
  if (frame->ch_layout.nb_channels != channels || frame->nb_samples <= 0) return false;
  const int64_t count = int64_t(frame->nb_samples) * channels;
  if (int64_t(m_float.size()) < count) m_float.resize(size_t(count));
  const auto format = AVSampleFormat(frame->format);
  const bool planar = format == AV_SAMPLE_FMT_U8P || format == AV_SAMPLE_FMT_S16P || format == AV_SAMPLE_FMT_S32P ||
                      format == AV_SAMPLE_FMT_FLTP || format == AV_SAMPLE_FMT_DBLP;
  float* out = m_float.data();
  for (int i = 0; i < frame->nb_samples; i++) {
    for (int c = 0; c < channels; c++) {
      const uint8_t* plane = planar ? frame->extended_data[c] : frame->extended_data[0];
      const int64_t at = planar ? i : int64_t(i) * channels + c;
      float v = 0;
      switch (format) {
        case AV_SAMPLE_FMT_U8:
        case AV_SAMPLE_FMT_U8P:
          // Unsigned 8-bit sound rests at 128, so 255 becomes 1.0 and 128 becomes 0.
          v = float(int(plane[at]) - 128) / 127.0f;
          break;
        case AV_SAMPLE_FMT_S16:
        case AV_SAMPLE_FMT_S16P:
          v = reinterpret_cast<const int16_t*>(plane)[at] / 32767.0f;
          break;
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_S32P:
          // Divided as double, because a float cannot hold all 32 bits.
          v = float(reinterpret_cast<const int32_t*>(plane)[at] / 2147483647.0);
          break;
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_FLTP:
          v = reinterpret_cast<const float*>(plane)[at];
          break;
        case AV_SAMPLE_FMT_DBL:
        case AV_SAMPLE_FMT_DBLP:
          v = float(reinterpret_cast<const double*>(plane)[at]);
          break;
        default:
          break;
      }
      out[int64_t(i) * channels + c] = v;
    }
  }
  int64_t start = 0;
  // A drop can span frames: with 2200 to drop, a stereo frame of 1024 (2048 samples) goes whole
  // and leaves 152 for the next.
  if (m_drop > 0) {
    start = std::min(m_drop, count);
    m_drop -= start;
  }
  const float* rest = out + start;
  const int64_t n = count - start;
  if (n <= 0) return true;
  // Samples the ring has no room for wait in the spill, in order.
  int64_t written = m_spill.empty() ? RingWrite(rest, n) : 0;
  // Once something waits in the spill, new samples line up behind it, or they would overtake it in
  // the ring.
  if (written < n) m_spill.insert(m_spill.end(), rest + written, rest + n);
  return true;
}

void LFFMPEGReader::DrainSpill() {
  if (m_spill.empty()) return;
  const int64_t written = RingWrite(m_spill.data(), int64_t(m_spill.size()));
  m_spill.erase(m_spill.begin(), m_spill.begin() + ptrdiff_t(written));
}

bool LFFMPEGReader::DecodeAudioPacket(AVPacket* packet) {
  LFFMPEGLibrary* lib = LFFMPEGLibrary::Get();
  if (!m_audioDecoder || !lib->avcodec_send_packet || !lib->avcodec_receive_frame) return false;
  AdjustAudioPacketTimes(packet);
  int sent = lib->avcodec_send_packet(m_audioDecoder, packet);
  bool any = false;
  // A full decoder refuses the packet: the first round empties it, the packet is sent once more,
  // and the second round takes the result. Otherwise one round is enough.
  for (int round = 0; round < 2; round++) {
    while (lib->avcodec_receive_frame(m_audioDecoder, m_soundFrame) >= 0) {
      m_decodedOnce = true;
      any = true;
      // The next packet is expected one decoded frame count on.
      if (m_soundExpectedUs != AV_NOPTS_VALUE)
        m_soundExpectedUs += int64_t(m_soundFrame->nb_samples) * kMicro / m_sampleRate;
      WriteSamples(m_soundFrame);
      lib->av_frame_unref(m_soundFrame);
    }
    if (sent != kLFFMPEGTryAgain) break;
    sent = lib->avcodec_send_packet(m_audioDecoder, packet);
  }
  // A packet that fails before anything was decoded leaves the alignment to the next one.
  if (sent < 0 && !m_decodedOnce) m_aligned = false;
  return any;
}

bool LFFMPEGReader::FlushAudioDecoder() {
  LFFMPEGLibrary* lib = LFFMPEGLibrary::Get();
  if (!m_audioDecoder || !lib->avcodec_send_packet || !lib->avcodec_receive_frame) return false;
  // The null packet that starts the draining is sent once; a seek flushes the decoder and clears
  // the flag.
  if (!m_soundDrainSent) lib->avcodec_send_packet(m_audioDecoder, nullptr);
  m_soundDrainSent = true;
  bool any = false;
  while (lib->avcodec_receive_frame(m_audioDecoder, m_soundFrame) >= 0) {
    any = true;
    WriteSamples(m_soundFrame);
    lib->av_frame_unref(m_soundFrame);
  }
  return any;
}

// Returns the buffered amount in samples, not frames, so callers divide by the channels. It aims
// at half a second at most: at 44100 Hz stereo 8192 frames ask for 16384 samples, and a count
// below 1 asks for 44100. Less comes back at the end of the sound or when the ring is nearly full.
int64_t LFFMPEGReader::FillAudio(int64_t frames) {
  if (!m_format || m_audioStream < 0 || !m_audioDecoder || m_ring.empty()) return 0;
  const int64_t half = int64_t(m_sampleRate) * m_channels / 2;
  const int64_t wanted = frames < 1 ? half : std::min(frames * m_channels, half);
  int emptyPackets = 0;
  for (;;) {
    AVPacket* packet = nullptr;
    {
      std::lock_guard<std::recursive_mutex> lock(m_seekLock);
      DrainSpill();
      const int64_t buffered = RingContent() + int64_t(m_spill.size()) + m_silence;
      // With fewer than 48000 free places or a waiting spill, more decoding would only make the
      // spill grow.
      if (emptyPackets > 99 || buffered >= wanted || RingFree() * 4 < 192000 || !m_spill.empty()) return buffered;
      packet = TakeQueued(m_soundQueue, m_soundQueueLock);
      if (!packet) {
        if (!m_inputExhausted) {
          ReadPacket();
          continue;
        }
        if (!FlushAudioDecoder()) {
          // The sound is over only when the drained decoder gives nothing more; without video this
          // ends the picture side too.
          m_soundEnded = true;
          if (m_videoStream < 0) m_videoEnded = true;
          return buffered;
        }
        continue;
      }
      if (packet->size == 0) emptyPackets++;
      DecodeAudioPacket(packet);
    }
    FreePacket(packet);
  }
}

// Fills the whole of out, with zeros where sound is missing, so that the caller's time goes on
// evenly.
void LFFMPEGReader::ReadAudio(float* out, int64_t frames) {
  const int channels = m_channels;
  if (!m_format || m_audioStream < 0 || !m_audioDecoder || m_ring.empty() || frames <= 0) {
    if (out && frames > 0) std::fill(out, out + frames * channels, 0.0f);
    return;
  }
  // In steps of at most half a second, so that every step can be decoded
  // ahead in full.
  const int64_t step = std::max<int64_t>(1, m_sampleRate / 2);
  for (int64_t done = 0; done < frames;) {
    const int64_t n = std::min(step, frames - done);
    float* dest = out + done * channels;
    FillAudio(n);
    if (!m_soundEnded) {
      std::lock_guard<std::recursive_mutex> lock(m_seekLock);
      const int64_t buffered = RingContent() + int64_t(m_spill.size()) + m_silence;
      // This is the time at which the buffered sound ends. If the last decoded packet starts more
      // than 61 ms later, the stream has a hole, which silence fills: 100 ms at 44100 Hz stereo
      // are 8820 samples.
      const int64_t positionMs = (m_delivered + buffered / channels) * 1000 / m_sampleRate;
      const int64_t gap = m_soundClockUs / 1000 - positionMs;
      if (gap > 61) m_silence += int64_t(m_sampleRate) * channels * gap / 1000;
    }
    m_delivered += n;
    int64_t count = n * channels, at = 0;
    if (m_silence > 0) {
      const int64_t zeros = std::min(m_silence, count);
      std::fill(dest, dest + zeros, 0.0f);
      m_silence -= zeros;
      at = zeros;
    }
    int64_t got;
    {
      std::lock_guard<std::recursive_mutex> lock(m_seekLock);
      got = RingRead(dest + at, count - at);
      DrainSpill();
    }
    if (at + got < count) {
      std::fill(dest + at + got, dest + count, 0.0f);
      // Padding is booked as negative silence. m_delivered has counted those frames too, so the
      // negative amount keeps delivered plus buffered at the stream's own place for the gap check
      // above.
      m_silence -= count - at - got;
    }
    done += n;
  }
}

// The container seek lands only near the frame. m_seekSample keeps the target, and
// AdjustAudioPacketTimes drops or pads the difference when the first packet arrives.
bool LFFMPEGReader::SeekAudioToFrame(int64_t frame) {
  if (!m_format || m_audioStream < 0) return false;
  AVStream* stream = m_format->streams[m_audioStream];
  const AVRational base = stream->time_base;
  const AVRational rate{1, m_sampleRate};
  // From a little before the target (lossy decoders need the packet before
  // it); the samples before the target are dropped by the alignment.
  const int64_t preroll = m_sampleRate / 10;
  const int64_t startOffset = LFFMPEG_av_rescale_q(m_audioStartOffsetUs, kMicroBase, base);
  const int64_t target = LFFMPEG_av_rescale_q(std::max<int64_t>(frame, 0) - preroll, rate, base) - startOffset;
  // The second try goes without the backward flag, for a target with nothing before it.
  if (LFFMPEG_av_seek_frame(m_format, m_audioStream, target, AVSEEK_FLAG_ANY | AVSEEK_FLAG_BACKWARD) < 0 &&
      LFFMPEG_av_seek_frame(m_format, m_audioStream, target, AVSEEK_FLAG_ANY) < 0)
    return false;
  std::lock_guard<std::recursive_mutex> lock(m_seekLock);
  m_seekSample = frame;
  if (!m_ring.empty()) {
    LFFMPEG_avcodec_flush_buffers(m_audioDecoder);
    RingClear();
  }
  m_spill.clear();
  m_soundDrainSent = false;
  FlushPacketQueues();
  m_aligned = false;
  m_decodedOnce = true;
  m_soundClockUs = LFFMPEG_av_rescale_q(frame, rate, kMicroBase);
  m_soundExpectedUs = AV_NOPTS_VALUE;
  m_expectedUs = AV_NOPTS_VALUE;
  m_inputExhausted = m_videoEnded = m_soundEnded = false;
  m_delivered = m_ring.empty() ? 0 : frame;
  m_audioCorrectionUs = 0;
  m_drop = m_silence = 0;
  // A fixed priming stays in front of every position.
  if (m_fixedDelay) m_seekSample += GetAudioDecoderDelay() / std::max(1, m_channels);
  return true;
}

// ---- LFFMPEGSoundSource

LFFMPEGSoundSource::LFFMPEGSoundSource(const LCountedPtr<LFFMPEGReader>& reader, int rate, uchar channels)
    : LSoundSourceBase(rate, channels, 16.0f), m_reader(reader) {}

void LFFMPEGSoundSource::Read(float* out, int64_t frames) {
  if (!m_reader) return;
  m_reader->ReadAudio(out, frames);
  m_position += frames;
}

// Gives the length known so far, the frames read plus those buffered, and decodes up to half a
// second ahead for it. It grows during reading.
int64_t LFFMPEGSoundSource::GetLength() {
  if (!m_reader || GetChannels() == 0) return 0;
  return m_start + m_position + m_reader->FillAudio(0) / GetChannels();
}

void LFFMPEGSoundSource::SetPosition(int64_t frame) {
  if (!m_reader) return;
  m_start = frame;
  m_position = 0;
  // The frame is rounded down to whole milliseconds: 1000 at 44100 Hz becomes 22 ms.
  if (GetSampleRate() > 0) m_reader->Seek(frame * 1000 / GetSampleRate());
}

bool LFFMPEGSoundSource::IsLive() { return m_reader && m_reader->IsAudioActive(); }

// ---- A sound stream of known length

namespace {

// SetPosition only notes the frame; Read seeks when m_position and m_readerPosition differ, so
// reading straight on needs no seek. m_length is what the container states or a count gives, and
// Read may shorten it.
class LSoundSourceFFmpegFile : public LSoundSourceBase {
 public:
  LSoundSourceFFmpegFile(const char* path, int streamIndex, bool countUnknownLength);
  void Read(float* out, int64_t frames) override;
  int64_t GetPosition() override { return m_position; }
  int64_t GetLength() override { return m_length; }
  void SetPosition(int64_t frame) override { m_position = frame; }

 private:
  LCountedPtr<LFFMPEGReader> m_reader;
  int64_t m_length = 0, m_position = 0;
  int64_t m_readerPosition = 0;  // the frame the reader hands out next
  bool m_ended = false;
};

LSoundSourceFFmpegFile::LSoundSourceFFmpegFile(const char* path, int streamIndex, bool countUnknownLength)
    : LSoundSourceBase(44100, 2, kLSoundUnknownPeak), m_reader(new LFFMPEGReader) {
  if (!m_reader->Open(path)) {
    SetError(LSoundErrorEmpty);
    return;
  }
  // Only the sound stream is read: the one named, else the first.
  AVFormatContext* format = m_reader->GetFormatContext();
  int index = streamIndex;
  for (unsigned i = 0; index < 0 && i < format->nb_streams; i++)
    if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) index = int(i);
  // The returned source is only asked for its error; the decoder stays in m_reader. Without a
  // sound stream index is -1, which gives error 18.
  LSoundSource decoder = LFFMPEGReader::OpenAudioStream(m_reader, index);
  if (decoder->GetError() != 0) {
    SetError(decoder->GetError() == 18 ? 18 : LSoundErrorEncoding);
    return;
  }
  SetSampleRate(m_reader->GetSampleRate());
  SetChannels(uchar(m_reader->GetChannels()));
  m_reader->InitVideoOutputFormat();
  AVStream* stream = format->streams[m_reader->GetAudioStreamIndex()];
  const AVRational rate{1, m_reader->GetSampleRate()};
  // The stream's own length goes before the container's. A duration of 2000 at a time base of
  // 1/1000 is 88200 frames at 44100 Hz.
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    m_length = LFFMPEG_av_rescale_q(stream->duration, stream->time_base, rate);
  } else if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
    m_length = LFFMPEG_av_rescale_q(format->duration, kMicroBase, rate);
  } else if (countUnknownLength) {
    // Decoded once to count its frames.
    std::vector<float> scratch(size_t(8192) * size_t(GetChannels()));
    int64_t frames = 0;
    for (int64_t buffered; (buffered = m_reader->FillAudio(8192) / GetChannels()) > 0;) {
      const int64_t n = std::min<int64_t>(buffered, 8192);
      m_reader->ReadAudio(scratch.data(), n);
      frames += n;
    }
    m_length = frames;
    // Counting has read the file to its end; frame 0 matches the starting value of
    // m_readerPosition.
    m_reader->SeekAudioToFrame(0);
  } else {
    SetError(18);
  }
}

// Writes the full count of frames: silence before the start, sound up to m_length, silence after
// it. With length 1000, position 900 and 400 frames asked, 100 are read, 300 are zeros and the
// position becomes 1300.
void LSoundSourceFFmpegFile::Read(float* out, int64_t frames) {
  const int c = GetChannels();
  if (GetError() != 0) {
    std::fill(out, out + frames * c, 0.0f);
    return;
  }
  // Before the start: silence.
  int64_t done = 0;
  if (m_position < 0) {
    done = std::min(frames, -m_position);
    std::fill(out, out + done * c, 0.0f);
    m_position += done;
  }
  const int64_t wanted = std::clamp<int64_t>(m_length - m_position, 0, frames - done);
  if (wanted > 0) {
    if (m_position != m_readerPosition) {
      // A successful seek also clears m_ended, so sound can be read again after the end.
      m_ended = !m_reader->SeekAudioToFrame(m_position);
      m_readerPosition = m_position;
    }
    // Frames the reader really has; a container that counts whole packets
    // may tell a length beyond the last one.
    int64_t have = 0;
    const int64_t step = std::max(1, GetSampleRate() / 2);
    while (!m_ended && have < wanted) {
      const int64_t buffered = m_reader->FillAudio(std::min(step, wanted - have)) / c;
      if (buffered <= 0) {
        m_ended = true;
        // The sound ends before the stated length. Taking the real end over keeps later reads from
        // asking for missing frames, and GetLength reports it from now on.
        m_length = m_position + have;
        break;
      }
      const int64_t n = std::min({buffered, step, wanted - have});
      m_reader->ReadAudio(out + (done + have) * c, n);
      have += n;
    }
    m_readerPosition += have;
    std::fill(out + (done + have) * c, out + (done + wanted) * c, 0.0f);
    done += wanted;
    m_position += wanted;
  }
  std::fill(out + done * c, out + frames * c, 0.0f);
  m_position += frames - done;
}

}  // namespace

// On success out gets the new source, on failure a null source made with the error code, which is
// saved before the failed source is deleted.
LSoundSource& LOpenFFmpegSoundStream(LSoundSource& out, const char* path, int streamIndex, bool countUnknownLength) {
  if (!path || !*path) {
    out = LSoundSourceNull::Create(LSoundErrorEmpty);
    return out;
  }
  auto* source = new LSoundSourceFFmpegFile(path, streamIndex, countUnknownLength);
  if (source->GetError() != 0) {
    const uchar error = source->GetError();
    delete source;
    out = LSoundSourceNull::Create(error);
    return out;
  }
  out = source;
  return out;
}
