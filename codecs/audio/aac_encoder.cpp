/*
 * Turns interleaved PCM into AAC packets with FFmpeg's encoder, and can hand those packets to a
 * writer on a thread of its own. Samples go into a ring buffer, leave it in blocks of kFrameSize
 * as planar float, and come back as packets in a queue guarded by a mutex. Feeding is done by the
 * caller's thread, while the worker sleeps on a signal and empties the queue. Flush must come
 * last: it pads the remaining samples with silence, drains the codec and closes the encoder to
 * further input. A codec error sets a lasting failure flag that makes later input calls return
 * false.
 */
#include "codecs/audio/aac_encoder.h"

#include <algorithm>
#include <cmath>

#include "codecs/audio/sound_file_sink.h"
#include "core/settings/settings.h"
#include "media/ffmpeg/ffmpeg_calls.h"
#include "media/ffmpeg/ffmpeg_library.h"

namespace {

int16_t ToPCM16(float v) {
  const double x = std::clamp(double(v), -1.0, 1.0) * 32767.0;
  return int16_t(x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5));
}

}  // namespace

// Packs the two-byte AudioSpecificConfig: 5 bits object type, 4 bits frequency index, 4 bits
// channel configuration, 3 zero bits. Type 2 at 44100 Hz stereo: 44100 first reaches the limit
// 37566, so the index is 4, and 0x1000 | 0x200 | 0x10 = 0x1210 gives the bytes 12 10. Rates below
// 9391 keep index 11.
std::vector<uint8_t> LAACEncoder::MakeConfig(int objectType, int sampleRate, int channels) {
  // The sampling frequency index by the midpoints between the standard rates.
  static const int kLimits[] = {92017, 75132, 55426, 46009, 37566, 27713, 23004, 18783, 13856, 11502, 9391};
  int index = 11;
  for (int i = 0; i < 11; i++)
    if (sampleRate >= kLimits[i]) {
      index = i;
      break;
    }
  // Eight channels are written as configuration 7, the standard's value for 7.1.
  const int config = std::min(channels, 7);
  const unsigned bits = unsigned(objectType & 31) << 11 | unsigned(index) << 7 | unsigned(config) << 3;
  return {uint8_t(bits >> 8), uint8_t(bits)};
}

LAACEncoder::LAACEncoder(int objectType, int sampleRate, int channels, int kbps)
    : m_sampleRate(sampleRate), m_channels(channels) {
  LFFMPEGLibrary& l = *LFFMPEGLibrary::Get();
  const AVCodec* codec = LFFMPEG_avcodec_find_encoder_by_name("aac");
  // The context is allocated last in the chain, so it is not created when the arguments or the
  // library already rule the encoder out.
  if (objectType != 2 || channels < 1 || channels > 8 || sampleRate <= 0 || !codec || !l.av_channel_layout_default ||
      !l.avcodec_send_frame || !l.av_frame_get_buffer || !(m_context = LFFMPEG_avcodec_alloc_context3(codec))) {
    m_failed = true;
    return;
  }
  m_context->sample_rate = sampleRate;
  m_context->sample_fmt = AV_SAMPLE_FMT_FLTP;
  l.av_channel_layout_default(&m_context->ch_layout, channels);
  // One tick is one sample frame, so timestamps are plain frame counts.
  m_context->time_base = AVRational{1, sampleRate};
  if (kbps > 0) m_context->bit_rate = int64_t(kbps) * 1000;
  m_frame = LFFMPEG_av_frame_alloc();
  m_packet = LFFMPEG_av_packet_alloc();
  // EncodeFrame fills exactly kFrameSize samples per channel, so a codec that wants another size
  // is refused.
  if (!m_frame || !m_packet || LFFMPEG_avcodec_open2(m_context, codec, nullptr) < 0 ||
      m_context->frame_size != kFrameSize) {
    m_failed = true;
    return;
  }
  m_ring.assign(size_t(kRingFrames) * size_t(channels), 0);
  m_config = MakeConfig(objectType, sampleRate, channels);
}

LAACEncoder::~LAACEncoder() {
  LFFMPEG_av_frame_free(&m_frame);
  LFFMPEG_av_packet_free(&m_packet);
  if (m_context) {
    LFFMPEG_avcodec_close(m_context);
    LFFMPEG_avcodec_free_context(&m_context);
  }
}

bool LAACEncoder::Encode(const float* frames, int count) {
  // A negative count gives an empty buffer here and is then rejected by EncodePCM16.
  std::vector<int16_t> pcm(size_t(std::max(count, 0)) * size_t(m_channels));
  for (size_t i = 0; i < pcm.size(); i++) pcm[i] = ToPCM16(frames[i]);
  return EncodePCM16(pcm.data(), count);
}

bool LAACEncoder::EncodePCM16(const int16_t* samples, int count) {
  // All or nothing: a block larger than the free room is refused before anything is stored. count
  // is in frames, one sample for each channel.
  if (m_failed || m_flushed || count < 0 || count > kRingFrames - m_ringFrames) return false;
  for (int f = 0; f < count; f++) {
    const int slot = (m_ringStart + m_ringFrames + f) % kRingFrames;
    std::copy(samples + size_t(f) * m_channels, samples + size_t(f + 1) * m_channels,
              m_ring.begin() + ptrdiff_t(slot) * m_channels);
  }
  m_ringFrames += count;
  // Encodes every full block at once, so fewer than kFrameSize frames stay behind for the next
  // call.
  while (m_ringFrames >= kFrameSize)
    if (!EncodeFrame(kFrameSize)) return false;
  return true;
}

bool LAACEncoder::EncodeFrame(int frames) {
  LFFMPEGLibrary& l = *LFFMPEGLibrary::Get();
  // Drops the previous buffer and resets the fields, hence the setup below on each call. A new
  // buffer is needed because the codec may still hold a reference to the old one.
  l.av_frame_unref(m_frame);
  m_frame->format = AV_SAMPLE_FMT_FLTP;
  m_frame->sample_rate = m_sampleRate;
  m_frame->nb_samples = kFrameSize;
  l.av_channel_layout_default(&m_frame->ch_layout, m_channels);
  if (l.av_frame_get_buffer(m_frame, 0) < 0) {
    m_failed = true;
    return false;
  }
  // Splits interleaved samples into one plane per channel. Slots past frames become silence, which
  // happens just for the short last block from Flush.
  for (int f = 0; f < kFrameSize; f++) {
    const int slot = (m_ringStart + f) % kRingFrames;
    for (int c = 0; c < m_channels; c++)
      reinterpret_cast<float*>(m_frame->extended_data[c])[f] =
          f < frames ? m_ring[size_t(slot) * m_channels + c] / 32767.0f : 0.0f;
  }
  m_ringStart = (m_ringStart + frames) % kRingFrames;
  m_ringFrames -= frames;
  // Counts blocks sent, not packets received: the third block gets 2 x kFrameSize.
  m_frame->pts = m_packetsOut * kFrameSize;
  m_packetsOut++;
  if (l.avcodec_send_frame(m_context, m_frame) < 0) {
    m_failed = true;
    return false;
  }
  return Receive();
}

bool LAACEncoder::Receive() {
  LFFMPEGLibrary& l = *LFFMPEGLibrary::Get();
  for (;;) {
    const int result = l.avcodec_receive_packet(m_context, m_packet);
    // EAGAIN means the codec wants more input, EOF that it is drained after Flush. Both end the
    // loop normally, so an input block need not yield a packet at once.
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
    if (result < 0) {
      m_failed = true;
      return false;
    }
    LEncodedPacket out;
    // The n-th packet out starts at frame n x 1024 of the input.
    std::lock_guard<std::mutex> lock(m_listLock);
    out.pts = out.dts = m_packet->pts == AV_NOPTS_VALUE ? kLNoTimeStamp : m_packet->pts;
    out.timeBaseNum = 1;
    out.timeBaseDen = m_sampleRate;
    out.flags = kLPacketFlagKey;
    out.SetData(m_packet->data, m_packet->size);
    l.av_packet_unref(m_packet);
    if (out.size > 0) m_packets.push_back(std::move(out));
  }
}

bool LAACEncoder::Flush() {
  if (m_failed || m_flushed) return false;
  if (m_ringFrames > 0 && !EncodeFrame(m_ringFrames)) return false;
  m_flushed = true;
  // A null frame switches the codec to draining, and Receive then collects what it still holds.
  if (LFFMPEGLibrary::Get()->avcodec_send_frame(m_context, nullptr) < 0) {
    m_failed = true;
    return false;
  }
  return Receive();
}

bool LAACEncoder::GetPacket(LEncodedPacket& out) {
  std::lock_guard<std::mutex> lock(m_listLock);
  if (m_packets.empty()) return false;
  out = std::move(m_packets.front());
  // Set again after the move so that it points into out's own buffer.
  out.data = out.buffer.data();
  m_packets.pop_front();
  return true;
}

bool LAACEncoder::HasPackets() const {
  std::lock_guard<std::mutex> lock(m_listLock);
  return !m_packets.empty();
}

LAACEncoderThread::LAACEncoderThread(PacketWriter writePacket, int sampleRate, int channels, int kbps)
    : LThread("aac encoder"),
      m_encoder(2, sampleRate, channels, kbps),
      m_writePacket(std::move(writePacket)),
      m_channels(std::max(channels, 1)) {}

// The thread must end before the members it uses are destroyed.
LAACEncoderThread::~LAACEncoderThread() { StopAndWait(); }

int LAACEncoderThread::GetConfig(std::vector<uint8_t>& out) const {
  out = m_encoder.GetConfig();
  return int(out.size());
}

bool LAACEncoderThread::Write(const void* data, int bytes) {
  // Bytes to frames: 4096 bytes of stereo are 2048 samples or 1024 frames. An incomplete frame at
  // the end is dropped.
  const bool ok = m_encoder.EncodePCM16(static_cast<const int16_t*>(data), bytes / int(sizeof(int16_t)) / m_channels);
  if (m_encoder.HasPackets()) m_packetsWaiting.Signal();
  return ok;
}

bool LAACEncoderThread::Flush() {
  const bool ok = m_encoder.Flush();
  m_packetsWaiting.Signal();
  return ok;
}

bool LAACEncoderThread::IsFinished() {
  // The lock covers a packet already taken from the queue but still being written; without it the
  // queue would look empty too early. The packet writer must not call this, as the same mutex is
  // held around it.
  std::lock_guard<std::mutex> lock(m_handing);
  return m_encoder.IsFlushed() && m_encoder.GetBufferedFrames() == 0 && !m_encoder.HasPackets();
}

void LAACEncoderThread::ThreadProc() {
  while (!IsToStop()) {
    // Sleeps until packets wait (or stop is asked).
    if (ProcessWaitSignalForever(m_packetsWaiting) == 1) break;
    // Reset comes before the queue is emptied, so a packet added after the last GetPacket raises
    // the signal again and is not left waiting.
    m_packetsWaiting.Reset();
    for (;;) {
      std::lock_guard<std::mutex> lock(m_handing);
      LEncodedPacket packet;
      if (!m_encoder.GetPacket(packet)) break;
      if (m_writePacket) m_writePacket(packet);
    }
  }
}

// The caller's format serves as the fallback for channels, rate and sample size. The casts keep
// just the low bits, so a stored channel count of 256 would become 0.
MovAudioSettings LoadMovAudioSettings(int sampleRate, int channels, int sampleSize) {
  MovAudioSettings s;
  s.profile = uint8_t(LUserSettingGetInt("AACEncoder", "Profile", 0));
  s.bitRateControlMode = uint8_t(LUserSettingGetInt("AACEncoder", "BitRateControlMode", 1));
  s.abrBitRate = uint16_t(LUserSettingGetInt("AACEncoder", "ABRBitRate", 128));
  s.vbrQuality = uint16_t(LUserSettingGetInt("AACEncoder", "VBRQuality", 100));
  s.codecType = LUserSettingGetInt("MovEncoder", "CodecType", 1);
  s.channels = uint8_t(LUserSettingGetInt("MovEncoder", "Channels", channels));
  s.sampleRate = LUserSettingGetInt("MovEncoder", "SampleRate", sampleRate);
  s.sampleSize = uint8_t(LUserSettingGetInt("MovEncoder", "SampleSize", sampleSize));
  s.matchSourceChannels = LUserSettingGetFlag("MovEncoder", "MatchSourceChannels");
  s.matchSourceSampleRate = LUserSettingGetFlag("MovEncoder", "MatchSourceSampleRate");
  return s;
}
