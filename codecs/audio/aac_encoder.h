// AAC for the video containers, encoded by libavcodec: float frames in, kept
// as 16-bit PCM in an input ring of 16,384 frames, packets of 1024 frames
// out (time stamps count packets x 1024 frames). Flush drains the encoder,
// so the last frames are never lost. LAACEncoderThread hands the packets to
// the muxer on a thread of its own that sleeps until packets wait.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "core/threads/thread.h"
#include "media/encode/encoded_packet.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class LAACEncoder {
 public:
  static constexpr int kRingFrames = 16384;
  static constexpr int kFrameSize = 1024;

  // objectType 2 is AAC LC (the only one the library's encoder makes);
  // kbps 0 takes the encoder's default.
  LAACEncoder(int objectType, int sampleRate, int channels, int kbps);
  ~LAACEncoder();
  LAACEncoder(const LAACEncoder&) = delete;
  LAACEncoder& operator=(const LAACEncoder&) = delete;

  bool HasFailed() const { return m_failed; }
  // Appends count frames (as 16-bit PCM, rounded half away from zero) and
  // encodes every whole packet; false, with nothing appended, when they do
  // not fit into the ring, and after a failure or Flush.
  bool Encode(const float* frames, int count);
  // The same from interleaved 16-bit PCM.
  bool EncodePCM16(const int16_t* samples, int count);
  // End of input: the remainder padded with silence to a whole packet, then
  // every packet the encoder still holds.
  bool Flush();
  // Moves the oldest packet into out; false (out untouched) when none waits.
  bool GetPacket(LEncodedPacket& out);
  bool HasPackets() const;
  bool IsFlushed() const { return m_flushed; }
  // Frames waiting in the ring.
  int GetBufferedFrames() const { return m_ringFrames; }

  // The 2-byte AudioSpecificConfig (empty after a failure).
  const std::vector<uint8_t>& GetConfig() const { return m_config; }
  static std::vector<uint8_t> MakeConfig(int objectType, int sampleRate, int channels);

 private:
  bool EncodeFrame(int frames);
  bool Receive();

  int m_sampleRate, m_channels;
  bool m_failed = false, m_flushed = false;
  std::vector<int16_t> m_ring;  // kRingFrames x channels
  int m_ringStart = 0, m_ringFrames = 0;
  int64_t m_packetsOut = 0;
  AVCodecContext* m_context = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
  std::vector<uint8_t> m_config;
  mutable std::mutex m_listLock;
  std::deque<LEncodedPacket> m_packets;
};

// The FFmpeg muxer's side: Write and Flush come from the recording thread;
// the encoder thread takes the packets and hands each to writePacket.
class LAACEncoderThread : public LThread {
 public:
  using PacketWriter = std::function<void(LEncodedPacket& packet)>;

  LAACEncoderThread(PacketWriter writePacket, int sampleRate, int channels, int kbps);
  ~LAACEncoderThread() override;

  bool HasFailed() const { return m_encoder.HasFailed(); }
  int GetFrameSize() const { return LAACEncoder::kFrameSize; }
  // Copies the AudioSpecificConfig into out: its size (0 after a failure).
  int GetConfig(std::vector<uint8_t>& out) const;
  // The sample format Write takes: 1, signed 16-bit interleaved.
  int GetSampleFormat() const { return 1; }
  bool Write(const void* data, int bytes);
  bool Flush();
  // True once the input has ended and every packet reached the muxer.
  bool IsFinished();

 protected:
  void ThreadProc() override;

 private:
  LAACEncoder m_encoder;
  PacketWriter m_writePacket;
  LSignalObject m_packetsWaiting;
  std::mutex m_handing;  // held while a packet is on its way to the muxer
  int m_channels;
};

// The settings of the QuickTime movie sound writer: sections "MovEncoder"
// (codec 0 linear PCM, 1 AAC, 2 Apple Lossless) and "AACEncoder".
struct MovAudioSettings {
  int32_t codecType = 1;
  uint8_t channels = 2;
  int32_t sampleRate = 44100;
  uint8_t sampleSize = 16;
  uint8_t profile = 0;
  uint8_t bitRateControlMode = 1;
  uint16_t abrBitRate = 128;
  uint16_t vbrQuality = 100;
  bool matchSourceChannels = false;
  bool matchSourceSampleRate = false;
};

// Reads both sections; the arguments are the defaults of the format keys.
MovAudioSettings LoadMovAudioSettings(int sampleRate, int channels, int sampleSize);
