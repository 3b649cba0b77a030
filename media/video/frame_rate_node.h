// Frame-rate nodes: source and sink filters that change which frames pass
// and what times they carry, never the pixels. Times are milliseconds on the
// stream clock.
//
// Source filters: the look-ahead node (answers "time of the next frame"), the
// frame-rate limit, the minimum frame rate (repeats frames across gaps inside
// a time window), the fixed frame rate (one frame per slot of a regular
// grid) and the real-time pacer. Sink filters: the frame-rate limit and the
// gap filler.
#pragma once

#include <cstdint>

#include "core/base/rational.h"
#include "media/video/threaded_video_source.h"
#include "media/video/video_sink.h"
#include "media/video/video_source.h"

// Slot arithmetic for a rate in frames per second: the interval is
// floor(1000 / rate + 0.5) ms and slot n starts at floor(n x 1000 / rate +
// 0.5) ms; both are 0 for a rate within the double epsilon of 0.
int64_t LFrameRateSlotInterval(double rate);
int64_t LFrameRateSlotTime(int64_t slot, double rate);

// Answers control code 4 for an upstream that cannot: it reads the next
// frame ahead and keeps it for the following ReadFrame.
class LVideoSourcePeekAhead : public LVideoSourceFilter {
 public:
  explicit LVideoSourcePeekAhead(const LVideoSourcePtr& upstream) : LVideoSourceFilter(upstream) {}
  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override;
  bool Seek(int64_t timeMs) override;
  bool Control(int code, void* request) override;

 private:
  LVideoFrame m_held;
  bool m_hasHeld = false;
};

// At most one frame per slot: the last frame before each slot boundary is
// handed out (raised to the boundary when earlier), the others dropped. The
// first frame after construction or a seek passes unchanged.
class LVideoSourceFrameRateLimit : public LVideoSourceFilter {
 public:
  // rate 0 means 30; capped at 1,000,000. The upstream must answer code 4.
  LVideoSourceFrameRateLimit(const LVideoSourcePtr& upstream, double rate);
  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override;
  bool Seek(int64_t timeMs) override;
  bool Control(int code, void* request) override;

 private:
  int64_t m_interval;
  int64_t m_lastTime = 0;
  bool m_passFirst = true;
};

// Inside [windowStart, windowEnd) no gap between two frames is longer than
// the interval of minRate: the previous frame is repeated to fill it.
class LVideoSourceMinFrameRate : public LVideoSourceFilter {
 public:
  // minRate <= 0 gives a node with error 2; above 2000 it counts as 2000 (the
  // gap must be at least 1 ms).
  LVideoSourceMinFrameRate(const LVideoSourcePtr& upstream, int64_t windowStart, int64_t windowEnd, double minRate);
  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override;
  bool Seek(int64_t timeMs) override;
  bool Control(int code, void* request) override;

  int64_t GetMaxGap() const { return m_maxGap; }

 private:
  int64_t m_maxGap = 0;
  int64_t m_lastTime = 0;
  int64_t m_windowStart;
  int64_t m_windowEnd;
  LVideoFrame m_held;
  LVideoFrameDamageRelay m_damage;
};

// One frame per slot of the rate's grid from start: output n carries the
// time of slot n and the newest upstream frame not after it (repeated while
// the upstream has nothing newer, dropped when a newer one comes first).
class LVideoSourceFixedFrameRate : public LVideoSourceFilter {
 public:
  // rate <= 0 counts as 30. The upstream must answer code 4.
  LVideoSourceFixedFrameRate(const LVideoSourcePtr& upstream, int64_t start, double rate);
  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override;
  bool Seek(int64_t timeMs) override;
  bool Control(int code, void* request) override;

  int64_t GetOffset() const { return m_offset; }

 private:
  int64_t SlotStart(int64_t index) const { return LFrameRateSlotTime(index, m_rate) + m_offset; }
  // The upstream's next frame time (code 4), else its duration; *answered
  // tells which.
  int64_t AskNext(LProcessInterface* owner, uint32_t waitMs, bool* answered);

  uint32_t m_frameIndex = 0;
  LVideoFrame m_held;
  LVideoFrameDamageRelay m_damage;
  double m_rate;
  int64_t m_offset = 0;
};

// Hands out frames at the pace of the wall clock: a reader thread keeps the
// upstream's frames ready; when the next one is not due yet (or none came),
// the current one is repeated one interval later.
class LVideoSourceRealTimePacer : public LVideoSourceFilter {
 public:
  // blackUntilStarted: opaque black frames in the upstream's format until
  // Start. rate becomes the node's frame rate.
  LVideoSourceRealTimePacer(const LVideoSourcePtr& upstream, bool blackUntilStarted, double rate);
  ~LVideoSourceRealTimePacer() override;

  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override;
  bool Start(LSyncClockBase* clock) override;

  // Milliseconds of the wall clock as a 32-bit count.
  static uint32_t GetWallClockMs();

 private:
  LThreadedVideoSource m_reader;
  LVideoFrame m_current;
  LVideoFrame m_next;
  uint32_t m_lastTick = 0;
  bool m_blackUntilStarted;
  uint32_t m_startTick;
  bool m_started = false;
};

// Drops frames whose time falls into the same frame slot (of 1 / rate
// seconds) as the previous frame written.
class LVideoSinkFrameRateLimit : public LVideoSinkFilter {
 public:
  // rate 0 means 30; capped at 1,000,000.
  LVideoSinkFrameRateLimit(const LVideoSinkPtr& downstream, double rate);
  bool WriteFrame(const LVideoFrame& frame) override;

  LRational GetFrameTimeBase() const { return m_frameTimeBase; }

 private:
  LRational m_frameTimeBase;
  LRational m_msTimeBase{1, 1000};
  int64_t m_nextIndex = 0;
};

// Fills gaps longer than the interval of rate (truncated) with copies of the
// held frame, one interval apart. A rate of 0 or below fills nothing.
class LVideoSinkFillFrameRate : public LVideoSinkFilter {
 public:
  LVideoSinkFillFrameRate(const LVideoSinkPtr& downstream, double rate);
  bool WriteFrame(const LVideoFrame& frame) override;

 private:
  int64_t m_interval;
  int64_t m_lastTime = 0;
  LVideoFrame m_held;
};

// Factories. An upstream with an error gives the shared null source, a
// downstream with an error an error sink (code 2). The three source filters
// put a look-ahead node below themselves when the upstream cannot answer
// code 4.
LVideoSourcePtr CreatePeekAheadSource(const LVideoSourcePtr& upstream);
LVideoSourcePtr CreateFrameRateLimitSource(const LVideoSourcePtr& upstream, double rate);
LVideoSourcePtr CreateMinFrameRateSource(const LVideoSourcePtr& upstream, int64_t windowStart, int64_t windowEnd,
                                         double minRate);
LVideoSourcePtr CreateFixedFrameRateSource(const LVideoSourcePtr& upstream, int64_t start, double rate);
LVideoSinkPtr CreateFrameRateLimitSink(const LVideoSinkPtr& downstream, double rate);
LVideoSinkPtr CreateFillFrameRateSink(const LVideoSinkPtr& downstream, double rate);
