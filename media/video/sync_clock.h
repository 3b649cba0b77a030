// LSyncClockBase: the capture clock shared by the sources of one capture.
//
// The capture thread sets startTick right before it starts its sources (and
// again when it restarts them after a pause) and hands the sources a pointer
// to the clock; a source stamps each frame with the milliseconds since
// startTick. Ticks come from CLOCK_MONOTONIC, so changes of the wall clock
// never move frame times. The clock must outlive the sources that use it.
#pragma once

#include <cstdint>
#include <ctime>

// Milliseconds of CLOCK_MONOTONIC as a 32-bit value that wraps; only
// unsigned differences mean anything.
inline uint32_t LGetCaptureTickCount() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

struct LSyncClockBase {
  uint32_t startTick = 0;

  // Starts (or restarts) the clock now.
  void Reset() { startTick = LGetCaptureTickCount(); }
  // Milliseconds since startTick (unsigned difference, so a wrap is harmless).
  int64_t GetElapsed() const { return int64_t(uint32_t(LGetCaptureTickCount() - startTick)); }
  int64_t GetElapsedAt(uint32_t tick) const { return int64_t(uint32_t(tick - startTick)); }
};
