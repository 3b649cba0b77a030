// Questions about a video file answered without decoding: codec, picture
// size, frame rate, duration, rotation, the best sound stream, and the
// undecoded packets of the video stream. LFFMPEGMediaInfo answers them
// through a media file reader (ffmpeg_reader.h); the file information
// dialog falls back to a reader of its own when HasError says so.
#pragma once

#include <cstdint>

#include "codecs/audio/ffmpeg_reader.h"

class LMediaInfo {
 public:
  virtual ~LMediaInfo() = default;
  virtual bool ReadPacket(LFFMPEGPacketInfo* out) = 0;
  virtual bool Seek(int64_t ms) = 0;
  virtual int GetBestVideoStream() = 0;
  virtual int GetBestAudioStream() = 0;
  virtual int GetVideoCodecCode() = 0;
  virtual void GetVideoSize(int* width, int* height, LRational* pixelAspect) = 0;
  virtual double GetFrameRate() = 0;
  virtual int64_t GetDurationMs() = 0;
  virtual int GetRotation() { return 0; }
  virtual bool HasError() { return true; }
};

class LFFMPEGMediaInfo : public LMediaInfo {
 public:
  // streamIndex -1: the best video stream.
  LFFMPEGMediaInfo(const char* path, int streamIndex = -1);
  ~LFFMPEGMediaInfo() override;
  LFFMPEGMediaInfo(const LFFMPEGMediaInfo&) = delete;
  LFFMPEGMediaInfo& operator=(const LFFMPEGMediaInfo&) = delete;

  // The next packet of the selected stream, its times moved by the
  // container's start; its data stays valid until the next call.
  bool ReadPacket(LFFMPEGPacketInfo* out) override;
  bool Seek(int64_t ms) override;
  int GetBestVideoStream() override;
  int GetBestAudioStream() override;
  // LVideoCodecCodeFromAVCodecID of the video codec (0 without a file).
  int GetVideoCodecCode() override;
  void GetVideoSize(int* width, int* height, LRational* pixelAspect) override;
  double GetFrameRate() override;
  int64_t GetDurationMs() override;
  int GetRotation() override;
  bool HasError() override { return m_error; }

 private:
  bool m_error = true;
  AVPacket* m_packet = nullptr;
  LCountedPtr<LFFMPEGReader> m_reader;
  LVideoSourcePtr m_video;
  int m_stream = -1;
  int64_t m_startOffsetUs = 0;
};
