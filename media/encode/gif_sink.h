// LGIFVideoSink: the video sink of animated GIF recordings. Each frame is
// written through the GIF file writer of the image codecs as soon as it is
// coded, with a provisional delay of one frame interval; when the next
// frame arrives, the time to it replaces that delay in place (two bytes of
// the picture's graphic control extension), and the last picture lasts
// until the end time, else one frame interval. So the file holds every
// picture coded so far, a valid animation up to its last whole picture
// once a trailer follows (a killed recording's repair), the last one shown
// for a frame interval.
//
// Threading: one thread (the capture's) calls WriteFrame, SetEndTime and
// Finish. Quantising and compressing a picture takes longer than a frame
// interval on a slow or busy machine, so the writing runs on a thread of
// the sink's own behind a queue of copies (up to kMaxQueuedBytes, and never
// fewer than two frames): a busy spell delays the file, not the capture.
// In a live recording the coding falls at most kMaxBacklogMs of real time
// behind: before it codes the next frame, the writing thread leaves out the
// queued frames handed over longer ago, all but the newest (the picture
// before them is shown until the next one's time, so the animation keeps
// its timing with fewer pictures); what a killed recording had not yet
// written stays within the backlog and one picture's coding. A burst is
// written whole as far as its coding keeps within the backlog. A file
// converted from another one (not live) keeps every frame and its times; a
// live recording's pictures sit on its frame rate's grid, one per slot (a
// late frame and an early one in one slot would read as going back in time
// to whoever takes the file at its rate). WriteFrame waits
// while the queue is full. A write that fails refuses the frames handed
// over after it; Finish writes what is queued before it ends the file.
// While it is written, a durability thread syncs the file's data (a
// recording killed mid-way is repaired at the next start).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "codecs/image/gif_writer.h"
#include "media/video/video_sink.h"

class LDurabilityThread;

class LGIFVideoSink : public LVideoSinkBase {
 public:
  // Creates (or truncates) path; a file that cannot be opened leaves the
  // sink with error 2 (GetErrorText tells why). An unknown size (0) makes
  // the canvas the largest frame written.
  // live: frames come in real time (a recording), so the coding may not
  // fall behind; otherwise every frame is written however long it takes.
  LGIFVideoSink(const LVideoFormat& format, const char* path, bool loopForever, bool live = false);
  // Finishes the file.
  ~LGIFVideoSink() override;

  bool WriteFrame(const LVideoFrame& frame) override;
  void SetEndTime(int64_t timeMs) override { m_endTime = timeMs; }

  // Finishes the file now: true when every write succeeded and at least one
  // frame was written. Later frames are refused.
  bool Finish();
  bool Close() override { return Finish(); }
  const char* GetErrorText() override { return m_errorText.c_str(); }

  static constexpr size_t kMaxQueuedBytes = size_t(128) << 20;
  static constexpr int64_t kMaxBacklogMs = 500;

  // Tests hold the coding back (the writing thread calls beforeCoding
  // before it codes each frame) and give the real-time clock (milliseconds,
  // a steady clock without it). Set before the first frame.
  void SetTestHooks(std::function<void()> beforeCoding, std::function<int64_t()> clockMs) {
    m_beforeCoding = std::move(beforeCoding);
    m_clockMs = std::move(clockMs);
  }
  // Frames left out because the coding fell behind.
  int GetReplacedFrameCount();

 private:
  int64_t NowMs() const;
  // The writing thread's loop.
  void RunWriter();
  // Takes over the writing thread's failure, if any: true when it failed.
  bool TakeWriterFailure();
  // The hundredths the next delay of delayMs is written as: the rounding
  // of the earlier delays carried, never under 2.
  int64_t DelayCs(int64_t delayMs) const;
  // One frame interval in milliseconds, 0 when the rate is unknown.
  int64_t FrameIntervalMs() const;
  // Writes frame's picture with a provisional delay; false with the reason
  // in why.
  bool WritePicture(const LVideoFrame& frame, int64_t timeMs, std::string* why);
  // A live recording's picture time on its frame rate's grid in gridMs
  // (the time itself when the rate is unknown); false when the last picture
  // holds that slot.
  bool PlaceOnGrid(int64_t timeMs, int64_t* gridMs);
  // Gives the last picture written its delay; false with the reason in why.
  bool SettleDelay(int64_t delayMs, std::string* why);
  // what, the file's path and errno's reason.
  std::string Describe(const char* what) const;
  void Fail(const char* what);

  const bool m_live;

  LGIFWriter m_writer;
  std::string m_path;
  std::string m_errorText;
  // A picture was written whose delay is still provisional; its time.
  bool m_delayPending = false;
  int64_t m_lastTime = 0;
  int64_t m_lastSlot = -1;  // the grid slot of the last live picture, -1 before the first
  int64_t m_lastDelayMs = 0;  // the last delay settled
  int64_t m_endTime = 0;
  // GIF stores delays in hundredths: the milliseconds asked so far and the
  // hundredths written let each delay absorb the rounding of the earlier
  // ones, so the animation lasts what the frames lasted.
  int64_t m_delayMsAsked = 0;
  int64_t m_delayCsWritten = 0;
  bool m_finished = false;
  bool m_finishResult = false;

  // Between the capture thread and the writing thread.
  std::mutex m_lock;
  std::condition_variable m_changed;
  struct Queued {
    LVideoFrame frame;
    int64_t handedMs;  // when WriteFrame took it, on the real-time clock
  };
  std::deque<Queued> m_queue;
  size_t m_queuedBytes = 0;
  bool m_closing = false;
  bool m_writerFailed = false;  // m_writerError holds why
  int m_replaced = 0;
  std::function<void()> m_beforeCoding;
  std::function<int64_t()> m_clockMs;
  std::string m_writerError;
  std::thread m_thread;

  // Makes what was written durable (durable_output.h) through a read-only
  // descriptor of the file of its own.
  int m_syncFd = -1;
  std::unique_ptr<LDurabilityThread> m_durability;
};
