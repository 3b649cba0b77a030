// The painted controls of the trim dialog: the timeline (thumbnails of the
// video, a time ruler, start and end handles that choose the part to keep,
// and a position marker) and the frame preview (one frame scaled to fit).
// Times are milliseconds; pixel positions map to times in floating point,
// so short videos on wide controls and wide videos on small controls keep
// their precision, and a control too small for thumbnails has none.
#pragma once

#include <cstdint>
#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gui/paint/gui_image.h"
#include "gui/paint/paint_control.h"
#include "media/image/image_buffer.h"
#include "media/image/image_format.h"
#include "core/threads/thread.h"
#include "codecs/audio/ffmpeg_reader.h"
#include "codecs/audio/video_index.h"
#include "media/video/video_source.h"

// Messages of the timeline to its parent window.
enum : int32_t {
  kTrimMessagePosition = 44,
  kTrimMessageStart = 45,
  kTrimMessageEnd = 46,
  kTrimMessageOverStart = 55,
  kTrimMessageOverEnd = 56,
};

struct TrimRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// Thumbnail thumbnailLayout of a strip w by h for frames of the format's aspect:
// height h / 8 - 2, width height x aspect (truncated), count w / width + 1;
// no thumbnailLayout when either size is not positive.
struct TrimThumbnailLayout {
  int width = 0, height = 0, count = 0;
};
TrimThumbnailLayout TrimComputeThumbnails(int w, int h, int formatWidth, int formatHeight);

class TrimTimelineControl : public LPaintControl {
 public:
  bool Create(LWindow* parent, int id) override;
  void SetVideo(LVideoSourceBase* source, const LImageFormat& format, int64_t durationMs);
  void BuildThumbnails(int w, int h);
  void OnPaint(LPaintContext& context) override;
  void OnMouseMove(int x, int y) override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;

  // The time at pixel x of a control width wide, and back.
  static int64_t TimeAt(int64_t duration, int width, int x);
  static double PixelOf(int64_t duration, int width, int64_t time);

  LImageFormat videoFormat;
  int64_t start = 0;
  int64_t end = 0;
  int position = 0;
  int64_t duration = 0;
  LVideoSourceBase* videoSource = nullptr;  // not owned
  bool handlesLocked = false;
  LGuiImage startHandleImage, endHandleImage;
  std::vector<LImageBuffer> thumbnails;
  TrimThumbnailLayout thumbnailLayout;
  TrimRect stripRect, startHandleRect, endHandleRect, markerRect;
  bool draggingStart = false, draggingEnd = false, overStart = false, overEnd = false;
  bool draggingPosition = false, overMarker = false;
  int builtWidth = 0;
  // Where the ruler's time labels were painted last, left to right.
  std::vector<TrimRect> rulerLabels;

 protected:
  // Sends a message to the parent window (tests record them).
  virtual void Notify(int32_t message, intptr_t a, intptr_t b) { SendParentMessage(message, a, b); }
  // The hit areas for the control's size (also set while painting).
  void UpdateHitAreas(int w, int h);
  // The time labels of the ruler along the band's top (y = top).
  void DrawRulerLabels(LPaintContext& context, int w, int top);
  bool m_captured = false;
};

// Fits a frame into a control keeping its aspect: the fitted size, both
// truncated; false when either is 1 or less.
bool TrimFitFrame(int controlWidth, int controlHeight, int frameWidth, int frameHeight, int* width, int* height);

// The frame preview's loader: a thread that decodes the frame of its movie
// at the requested position (through the FFmpeg libraries) and keeps it
// until the preview takes it. The movie stays open between positions.
// Files that FFmpeg cannot position by time alone (program and transport
// streams and the other indexed kinds) are read through the indexed reader
// when the caller gives their video index, so the frame at a time is the
// picture presented at that time.
class TrimFrameLoader : public LThread {
 public:
  // index: the file's video index (copied), null or empty to read the file
  // directly.
  explicit TrimFrameLoader(const char* path, const LVideoIndex* index = nullptr);
  ~TrimFrameLoader() override;

  // Set while the thread does not run.
  int64_t position = 0;
  // Called on the loader's thread when a frame was loaded.
  std::function<void()> onLoaded;

  // Converts the latest frame into target (under the loader's lock); false
  // when no frame came since the last call.
  bool TakeFrame(LImageBuffer& target);
  const std::string& GetError() const { return m_error; }

 protected:
  void ThreadProc() override;

 private:
  // Opens the movie's video through the media file reader, or through the
  // indexed reader when there is an index.
  bool OpenReader();

  std::string m_path;
  LVideoIndex m_index;
  bool m_opened = false;
  LVideoSourcePtr m_video;
  LVideoFrame m_frame;
  LImageBuffer m_decoded;  // the loader's own work image
  std::mutex m_lock;
  LImageBuffer m_latest;
  bool m_fresh = false;
  std::string m_error;
};

class TrimFramePreviewControl : public LPaintControl {
 public:
  TrimFramePreviewControl();
  // Stops and deletes the loader.
  ~TrimFramePreviewControl() override;

  // A new loader for the movie (the previous one is stopped and deleted);
  // with the file's video index (copied) it reads through the index.
  void SetFile(const char* path, const LVideoIndex* index = nullptr);
  // Loads the frame at position (milliseconds) off the main thread; it is
  // shown when it arrives.
  void ShowFrameAt(int64_t position);
  // Hands a loaded frame over (converted into the current frame).
  bool SetFrame(const LImageBuffer& frame);
  void OnPaint(LPaintContext& context) override;
  const LImageBuffer& GetFrame() const { return m_frame; }
  // How many frames the loader handed over.
  int GetLoadedCount() const { return m_loaded; }

 private:
  void TakeLoadedFrame();

  LImageBuffer m_frame;
  LImageBuffer m_scaled;
  std::unique_ptr<TrimFrameLoader> m_loader;
  // The main-thread receiver of the loader's notes; notes still queued when
  // it goes are dropped with it.
  std::unique_ptr<QObject> m_receiver;
  int m_loaded = 0;
};
