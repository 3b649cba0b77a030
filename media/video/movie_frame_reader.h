// Single frames of a movie file, decoded through the FFmpeg libraries: the
// frame on screen at a time, as a B,G,R,A image. One reader belongs to one
// thread at a time (the trim preview's frame loader keeps one open while the
// user moves through the file).
#pragma once

#include <cstdint>
#include <string>

#include "core/threads/process_interface.h"
#include "media/image/image_buffer.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

class LMovieFrameReader {
 public:
  LMovieFrameReader() = default;
  ~LMovieFrameReader();
  LMovieFrameReader(const LMovieFrameReader&) = delete;
  LMovieFrameReader& operator=(const LMovieFrameReader&) = delete;

  // Opens the file's first video stream; false (with GetError) when the file
  // cannot be read, holds no video or its decoder is missing.
  [[nodiscard]] bool Open(const char* path);
  void Close();
  bool IsOpen() const { return m_decoder != nullptr; }
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  // The video stream's length in milliseconds (0 when the file does not say).
  int64_t GetDurationMs() const { return m_durationMs; }
  const std::string& GetError() const { return m_error; }

  // The frame on screen at timeMs (the last one starting at or before it; the
  // first frame for earlier times, the last for later ones) into out, which
  // becomes a B,G,R,A image of the video's size. False when no frame could
  // be decoded or job asked to stop.
  bool ReadFrameAt(int64_t timeMs, LImageBuffer& out, LProcessInterface* job = nullptr);

 private:
  bool Convert(const AVFrame* frame, LImageBuffer& out);

  AVFormatContext* m_format = nullptr;
  AVCodecContext* m_decoder = nullptr;
  AVPacket* m_packet = nullptr;
  AVFrame* m_frame = nullptr;
  AVFrame* m_shown = nullptr;  // the best frame so far while reading
  SwsContext* m_scaler = nullptr;
  int m_scalerFormat = -1;
  int m_stream = -1;
  int m_width = 0;
  int m_height = 0;
  int64_t m_durationMs = 0;
  std::string m_error;
};
