#include "media/encode/ffmpeg_audio_encoder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "media/encode/sample_convert.h"
#include "media/ffmpeg/codec_id.h"
#include "media/ffmpeg/ffmpeg_calls.h"
#include "media/ffmpeg/ffmpeg_library.h"
#include "media/sound/sound_samples.h"

namespace {

bool Takes(const AVCodec* codec, AVSampleFormat format) {
  if (!codec->sample_fmts) return false;
  for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; f++)
    if (*f == format) return true;
  return false;
}

inline int32_t ToS32(float v) { return LFloatToPCM32(v); }

inline int16_t ToS16(float v) {
  int16_t out = 0;
  LFloatToPCM16(&out, &v, 1);
  return out;
}

}  // namespace

LFFMPEGAudioEncoder::LFFMPEGAudioEncoder(int32_t codecId, int sampleRate, int channels, int bitRate,
                                         const std::function<void(AVCodecContext*)>& configure)
    : m_sampleRate(sampleRate > 0 ? sampleRate : 44100), m_channels(channels > 0 ? channels : 2) {
  const AVCodec* codec = codecId == kLCodecMP3 ? LFFMPEG_avcodec_find_encoder_by_name("libmp3lame") : nullptr;
  if (!codec) codec = LFFMPEG_avcodec_find_encoder(AVCodecID(LCodecIdToAVCodecID(codecId)));
  if (!codec) {
    Fail("The sound encoder is not in the loaded libavcodec");
    return;
  }
  m_context = LFFMPEG_avcodec_alloc_context3(codec);
  LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  if (!m_context || !library->av_channel_layout_default) {
    Fail("The sound encoder context could not be made");
    return;
  }
  m_context->codec_type = AVMEDIA_TYPE_AUDIO;
  m_context->sample_rate = m_sampleRate;
  library->av_channel_layout_default(&m_context->ch_layout, m_channels);
  m_context->time_base = AVRational{1, m_sampleRate};
  if (bitRate > 0) m_context->bit_rate = int64_t(bitRate) * 1000;
  static const AVSampleFormat kPreferred[] = {AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT,  AV_SAMPLE_FMT_S32P,
                                              AV_SAMPLE_FMT_S32,  AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_S16};
  m_context->sample_fmt = AV_SAMPLE_FMT_NONE;
  for (AVSampleFormat format : kPreferred)
    if (Takes(codec, format)) {
      m_context->sample_fmt = format;
      break;
    }
  if (m_context->sample_fmt == AV_SAMPLE_FMT_NONE) {
    Fail("The sound encoder takes no sample layout of ours");
    return;
  }
  m_context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (configure) configure(m_context);
  const int result = LFFMPEG_avcodec_open2(m_context, codec, nullptr);
  if (result < 0) {
    Fail("The sound encoder could not be opened", result);
    return;
  }
  // The encoder's own frame size times every packet (AC-3 takes 1536).
  m_frameSize = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) ? 0 : m_context->frame_size;
  if (m_context->extradata && m_context->extradata_size > 0)
    m_config.assign(m_context->extradata, m_context->extradata + m_context->extradata_size);
  // The AAC and MP3 encoders' priming: their first packets decode to a
  // warm-up of that many frames before the first frame given, which the
  // containers here keep no count of. The warm-up takes the place of the
  // first frames, so the decoded sound keeps the timeline of the frames
  // given, and no packet is written past their end. (Other codecs' decoders
  // may skip a priming of their own.)
  const bool primed = m_context->codec_id == AV_CODEC_ID_AAC || m_context->codec_id == AV_CODEC_ID_MP3;
  if (primed && m_context->initial_padding > 0 && m_context->initial_padding < m_sampleRate)
    m_priming = m_context->initial_padding;
  m_nextPts = m_priming;
  // WMA codes each frame's transform over it and the next one, so the last
  // frame given comes out only with a frame after it, and the encoder has
  // no flush of its own (its delay shows as initial padding only).
  m_holdsLastFrame = (m_context->codec_id == AV_CODEC_ID_WMAV1 || m_context->codec_id == AV_CODEC_ID_WMAV2) &&
                     m_frameSize > 0 && !(codec->capabilities & AV_CODEC_CAP_DELAY);
  m_frame = LFFMPEG_av_frame_alloc();
  if (!m_frame) Fail("Out of memory for a sound frame");
}

LFFMPEGAudioEncoder::~LFFMPEGAudioEncoder() {
  LFFMPEG_av_frame_free(&m_frame);
  if (m_context) {
    LFFMPEG_avcodec_close(m_context);
    LFFMPEG_avcodec_free_context(&m_context);
  }
}

void LFFMPEGAudioEncoder::Fail(const char* what, int code) {
  if (m_error.empty()) m_error = code ? LFFMPEGErrorText(what, code) : std::string(what);
}

bool LFFMPEGAudioEncoder::Write(const float* samples, int frames) {
  if (HasFailed() || m_finished || !m_frame) return false;
  if (frames <= 0) return true;
  m_framesGiven += frames;
  if (m_skip < m_priming) {
    const int skipped = int(std::min<int64_t>(frames, m_priming - m_skip));
    m_skip += skipped;
    samples += size_t(skipped) * size_t(m_channels);
    frames -= skipped;
    if (frames == 0) return true;
  }
  m_pending.insert(m_pending.end(), samples, samples + size_t(frames) * size_t(m_channels));
  const int block = m_frameSize > 0 ? m_frameSize : 1024;
  while (int(m_pending.size() / size_t(m_channels)) >= block)
    if (!EncodeFrames(block)) return false;
  return true;
}

bool LFFMPEGAudioEncoder::EncodeFrames(int frames) {
  LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  if (!library->av_frame_get_buffer || !library->avcodec_send_frame) {
    Fail("libavcodec lacks the encoding calls");
    return false;
  }
  library->av_frame_unref(m_frame);
  m_frame->format = m_context->sample_fmt;
  m_frame->sample_rate = m_sampleRate;
  m_frame->nb_samples = m_frameSize > 0 ? m_frameSize : frames;
  if (library->av_channel_layout_default) library->av_channel_layout_default(&m_frame->ch_layout, m_channels);
  if (library->av_frame_get_buffer(m_frame, 0) < 0) {
    Fail("Out of memory for a sound frame");
    return false;
  }
  const int n = m_frame->nb_samples;
  const int c = m_channels;
  const float* in = m_pending.data();
  // Frames past what is pending (the tail of the last block) are silence.
  auto sample = [&](int f, int ch) { return f < frames ? in[size_t(f) * c + ch] : 0.0f; };
  switch (m_context->sample_fmt) {
    case AV_SAMPLE_FMT_FLTP:
      for (int ch = 0; ch < c; ch++)
        for (int f = 0; f < n; f++) reinterpret_cast<float*>(m_frame->extended_data[ch])[f] = sample(f, ch);
      break;
    case AV_SAMPLE_FMT_FLT:
      for (int f = 0; f < n; f++)
        for (int ch = 0; ch < c; ch++) reinterpret_cast<float*>(m_frame->data[0])[f * c + ch] = sample(f, ch);
      break;
    case AV_SAMPLE_FMT_S32P:
      for (int ch = 0; ch < c; ch++)
        for (int f = 0; f < n; f++) reinterpret_cast<int32_t*>(m_frame->extended_data[ch])[f] = ToS32(sample(f, ch));
      break;
    case AV_SAMPLE_FMT_S32:
      for (int f = 0; f < n; f++)
        for (int ch = 0; ch < c; ch++) reinterpret_cast<int32_t*>(m_frame->data[0])[f * c + ch] = ToS32(sample(f, ch));
      break;
    case AV_SAMPLE_FMT_S16P:
      for (int ch = 0; ch < c; ch++)
        for (int f = 0; f < n; f++) reinterpret_cast<int16_t*>(m_frame->extended_data[ch])[f] = ToS16(sample(f, ch));
      break;
    default:
      for (int f = 0; f < n; f++)
        for (int ch = 0; ch < c; ch++) reinterpret_cast<int16_t*>(m_frame->data[0])[f * c + ch] = ToS16(sample(f, ch));
      break;
  }
  m_pending.erase(m_pending.begin(), m_pending.begin() + std::min(m_pending.size(), size_t(frames) * size_t(c)));
  m_frame->pts = m_nextPts;
  m_nextPts += n;
  const int result = library->avcodec_send_frame(m_context, m_frame);
  if (result < 0) {
    Fail("The sound encoder refused a block", result);
    return false;
  }
  return Receive();
}

bool LFFMPEGAudioEncoder::Receive() {
  LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  AVPacket* packet = library->av_packet_alloc ? library->av_packet_alloc() : nullptr;
  if (!packet) {
    Fail("Out of memory for a sound packet");
    return false;
  }
  for (;;) {
    const int result = library->avcodec_receive_packet(m_context, packet);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) break;
    if (result < 0) {
      Fail("The sound encoder failed", result);
      break;
    }
    LEncodedPacket out;
    // Stamps as the encoder gave them in 1/rate (its priming delay shows as
    // a negative first stamp); a packet without pts takes its dts.
    out.dts = packet->dts == AV_NOPTS_VALUE ? kLNoTimeStamp : packet->dts;
    out.pts = packet->pts == AV_NOPTS_VALUE ? out.dts : packet->pts;
    out.timeBaseNum = 1;
    out.timeBaseDen = m_sampleRate;
    out.flags = kLPacketFlagKey;
    out.SetData(packet->data, packet->size);
    library->av_packet_unref(packet);
    // Packets that start at or after the end of the frames given hold
    // nothing but the encoder's padding.
    if (m_priming > 0 && out.pts != kLNoTimeStamp && out.pts >= m_framesGiven) continue;
    if (out.size > 0) m_packets.push_back(std::move(out));
  }
  library->av_packet_free(&packet);
  return !HasFailed();
}

void LFFMPEGAudioEncoder::Finish() {
  if (m_finished || HasFailed() || !m_frame) return;
  const int left = int(m_pending.size() / size_t(m_channels));
  if (left > 0) EncodeFrames(left);
  // One frame of silence brings out the sound such an encoder still holds.
  if (m_holdsLastFrame && m_framesGiven > 0 && !HasFailed()) EncodeFrames(0);
  m_finished = true;
  LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  if (!HasFailed() && library->avcodec_send_frame(m_context, nullptr) >= 0) Receive();
}

bool LFFMPEGAudioEncoder::GetPacket(LEncodedPacket& packet) {
  if (m_packets.empty()) return false;
  packet = std::move(m_packets.front());
  packet.data = packet.buffer.data();
  m_packets.pop_front();
  return true;
}

LPcmBlurayAudioEncoder::LPcmBlurayAudioEncoder(int sampleRate, int channels)
    // The stream holds an even number of channels: mono takes two slots, the
    // second silent.
    : m_sampleRate(sampleRate), m_channels(channels), m_bytesPerSecond(sampleRate * ((channels + 1) & ~1) * 3) {
  m_failed = !(sampleRate == 48000 || sampleRate == 96000 || sampleRate == 192000) || channels < 1 || channels > 2;
  if (!m_failed) m_ring.assign(kRingCapacity, 0.0f);
}

bool LPcmBlurayAudioEncoder::Write(const float* samples, int frames) {
  if (m_failed) return false;
  const int n = frames * m_channels;
  const int room = (m_read - m_write - 1 + kRingCapacity) % kRingCapacity;
  if (n > room) return false;
  for (int i = 0; i < n; i++) {
    m_ring[size_t(m_write)] = samples[i];
    m_write = (m_write + 1) % kRingCapacity;
  }
  return true;
}

bool LPcmBlurayAudioEncoder::GetPacket(LEncodedPacket& packet) {
  if (m_failed) return false;
  const int slots = m_channels == 1 ? 2 : 1;  // stored slots per sample
  const int perPacket = kPayloadBytes / (3 * slots);
  const int count = std::min(Available(), perPacket);
  if (count == 0 || (count < perPacket && !m_finishing)) return false;
  std::vector<uint8_t> out(4 + kPayloadBytes, 0);
  out[0] = kPayloadBytes >> 8;
  out[1] = kPayloadBytes & 0xFF;
  const int rateCode = m_sampleRate == 48000 ? 1 : m_sampleRate == 96000 ? 4 : 5;
  // Channel assignment: 1 mono, 3 stereo.
  out[2] = uint8_t(((m_channels == 1 ? 1 : 3) << 4) | rateCode);
  out[3] = uint8_t(0xC0 | (m_bytesEmitted == 0 ? 0x20 : 0));
  for (int i = 0; i < count; i++) {
    PackPCM24BE(&out[size_t(4 + i * 3 * slots)], &m_ring[size_t(m_read)], 1);
    m_read = (m_read + 1) % kRingCapacity;
  }
  packet.SetData(out.data(), int(out.size()));
  packet.timeBaseNum = 1;
  packet.timeBaseDen = m_sampleRate;
  packet.pts = int64_t(m_sampleRate) * m_bytesEmitted / m_bytesPerSecond;
  packet.dts = kLNoTimeStamp;
  packet.flags = kLPacketFlagKey;
  m_bytesEmitted += kPayloadBytes;
  return true;
}
