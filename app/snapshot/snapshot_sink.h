// Snapshots of a live picture. LVideoSnapshotSinkToFile sits in front of a
// sink (the encoder, or the display): when asked, it saves the next frame
// that passes as a PNG or JPEG file and posts notification 540 (written) or
// 541 (not written) with the 260-byte path; while its pause flag is set it
// passes a washed-out copy of every frame. LVideoSnapshotSourceFilter does
// the same in a source chain (the player's). Saving runs on the thread that
// writes the frames; only the notification reaches the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/threads/queued_notify.h"
#include "media/image/image_buffer.h"
#include "media/video/video_sink.h"
#include "media/video/video_source.h"

// Notification codes of a snapshot's result.
enum : unsigned { kSnapshotSavedNotify = 540, kSnapshotFailedNotify = 541 };

// The tint of a paused picture: entry v of every channel is
// c * (1 - factor) + v * factor, truncated.
struct LTintTable {
  double factor = 0;
  uint8_t c0 = 255, c1 = 255, c2 = 255;  // blue, green, red of the tint colour
  uint8_t entries[256][3] = {};
};
void BuildTintTable(LTintTable& table, double factor);

// Replaces the three colour channels of every pixel through the table
// (packed codes 0 to 5); 0 when done, 2 for an invalid image, the pixel
// code for codes it leaves unchanged.
int TintImage(LImageBuffer& image, const LTintTable& table);

// The extension of "SnapshotFormat" (section "Settings"): ".png" for 1 (the
// default), ".jpg" otherwise.
const char* SnapshotExtension();
// The JPEG quality of "SnapshotQuality" (default 1): 100 - 30 * level.
int SnapshotJpegQuality();
// A self-named snapshot: "Snapshot %d" from "SnapshotCount" (default 1) in
// the snapshot folder, with SnapshotExtension; the count goes on past names
// that hold anything but a file of the user's own, and the one after the
// count used is stored.
void NameSnapshotFile(char path[260]);
// A new empty private file (0600, created exclusively) in the caches folder
// named "0XXXXXX" and the snapshot extension; empty path on failure.
void MakeTempSnapshotPath(char path[260]);

// Writers: the file format follows the path's extension. A B,G,R,A image is
// saved as an opaque copy (alpha 255); images of codes above 7 as B,G,R.
bool SaveSnapshotPNG(const char* path, const LImageBuffer& image, int colourSetting);
bool SaveSnapshotJPEG(const char* path, const LImageBuffer& image, int quality);
// Saves by "SnapshotFormat": PNG for 1, else JPEG at SnapshotJpegQuality.
bool SaveSnapshotBySettings(const char* path, const LImageBuffer& image);

// The request and pause state shared by the sink and the source filter.
class LSnapshotTaker {
 public:
  // Any thread: the next frame is saved to path (empty: a self-named file).
  void RequestSnapshot(const char* path);
  bool IsSnapshotRequested() const { return m_requested.load(std::memory_order_acquire); }
  void SetNotifyHandler(LQueuedNotifyDataHandler* handler) { m_sender.SetHandler(handler); }
  // Not owned; null or false: frames pass unchanged.
  void SetPauseFlag(const std::atomic<bool>* paused) { m_paused = paused; }

 protected:
  // Saves image when a snapshot is requested and posts the result.
  void TakeRequestedSnapshot(const LImageBuffer& image);
  bool IsPaused() const { return m_paused != nullptr && m_paused->load(std::memory_order_acquire); }

  LTintTable m_tint;

 private:
  std::atomic<bool> m_requested{false};
  std::mutex m_pathLock;
  char m_path[260] = {};
  const std::atomic<bool>* m_paused = nullptr;
  LQueuedNotifyDataSender m_sender;
};

class LVideoSnapshotSinkToFile : public LVideoSinkFilter, public LSnapshotTaker {
 public:
  explicit LVideoSnapshotSinkToFile(const LVideoSinkPtr& downstream, LQueuedNotifyDataHandler* notify = nullptr,
                                    const std::atomic<bool>* paused = nullptr);
  bool WriteFrame(const LVideoFrame& frame) override;

 private:
  LVideoFrame m_tinted;
};

class LVideoSnapshotSourceFilter : public LVideoSourceFilter, public LSnapshotTaker {
 public:
  explicit LVideoSnapshotSourceFilter(const LVideoSourcePtr& upstream, LQueuedNotifyDataHandler* notify = nullptr,
                                      const std::atomic<bool>* paused = nullptr);
  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override;
};
