// Sound encoders of the video file writer: any libavcodec audio encoder
// (AAC, MP3 through libmp3lame, AC-3, PCM, ...) and the Blu-ray LPCM encoder
// of the M2TS writer.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "media/encode/video_file_writer_encoders.h"

struct AVCodecContext;
struct AVFrame;

class LFFMPEGAudioEncoder : public LAudioEncoderBase {
 public:
  // codecId: ours (media/ffmpeg/codec_id.h); MP3 takes libmp3lame. bitRate in
  // kbit/s (0: the codec's default). HasFailed tells whether it opened.
  // configure, when given, sets the context's further fields before it is
  // opened (the global-header flag is set beforehand and may be cleared).
  LFFMPEGAudioEncoder(int32_t codecId, int sampleRate, int channels, int bitRate,
                      const std::function<void(AVCodecContext*)>& configure = {});
  ~LFFMPEGAudioEncoder() override;
  LFFMPEGAudioEncoder(const LFFMPEGAudioEncoder&) = delete;
  LFFMPEGAudioEncoder& operator=(const LFFMPEGAudioEncoder&) = delete;

  bool Write(const float* samples, int frames) override;
  void Finish() override;
  bool GetPacket(LEncodedPacket& packet) override;
  bool IsEnded() const override { return true; }

  bool HasFailed() const { return !m_error.empty(); }
  const char* GetErrorText() const { return m_error.c_str(); }
  // Frames per packet as the opened encoder asks (AC-3 1536, AAC 1024, MP3
  // 1152); 0 for codecs that take any count.
  int GetFrameSize() const { return m_frameSize; }
  int GetSampleRate() const { return m_sampleRate; }
  int GetChannels() const { return m_channels; }
  // The codec's out-of-band configuration (AAC's AudioSpecificConfig).
  const std::vector<uint8_t>& GetConfig() const { return m_config; }
  // The opened context (null when it failed to open).
  AVCodecContext* GetContext() const { return m_context; }

 private:
  bool EncodeFrames(int frames);
  bool Receive();
  void Fail(const char* what, int code = 0);

  AVCodecContext* m_context = nullptr;
  AVFrame* m_frame = nullptr;
  int m_sampleRate;
  int m_channels;
  int m_frameSize = 0;
  int64_t m_nextPts = 0;
  int m_priming = 0;          // frames of warm-up the encoder puts first
  bool m_holdsLastFrame = false;  // a frame stays inside until the next one comes
  int m_skip = 0;             // frames given and dropped in its place so far
  int64_t m_framesGiven = 0;  // every frame given to Write
  bool m_finished = false;
  std::vector<float> m_pending;  // interleaved frames not yet encoded
  std::vector<uint8_t> m_config;
  std::deque<LEncodedPacket> m_packets;
  std::string m_error;
};

// 24-bit Blu-ray LPCM in 2880-byte payloads behind a 4-byte header.
class LPcmBlurayAudioEncoder : public LAudioEncoderBase {
 public:
  static constexpr int kRingCapacity = 384001;
  static constexpr int kPayloadBytes = 2880;
  // Rates 48000, 96000 and 192000 Hz with one or two channels; others fail.
  LPcmBlurayAudioEncoder(int sampleRate, int channels);
  bool HasFailed() const { return m_failed; }

  bool Write(const float* samples, int frames) override;
  void Finish() override { m_finishing = true; }
  bool GetPacket(LEncodedPacket& packet) override;
  bool IsEnded() const override { return true; }

 private:
  int Available() const { return (m_write - m_read + kRingCapacity) % kRingCapacity; }

  std::vector<float> m_ring;
  int m_read = 0;
  int m_write = 0;
  bool m_finishing = false;
  bool m_failed = false;
  int m_sampleRate;
  int m_channels;
  int m_bytesPerSecond;
  int64_t m_bytesEmitted = 0;
};
