// A view that mirrors the newest 4 KB of the log. Nothing in the class
// library attaches one; a window that wants it derives from LLogView, shows
// GetText() in EvThreadQueuedNotify (main thread) in GetColor()'s colour.
#pragma once

#include <cstdint>

#include "core/threads/lock_object.h"
#include "core/threads/queued_notify.h"

class LLogView : public LThreadQueuedNotify {
 public:
  static constexpr uint64_t kSize = 4096;

  // Copies the kept text (out: at least kSize bytes).
  void GetText(char* out);
  // The colour of the newest line: components 0 to 1 (alpha 1).
  void GetColor(double& red, double& green, double& blue);

  LLockObject lock;
  char text[kSize] = {};
  uint64_t length = 0;
  bool lastError = false;
};

void LLogViewAppend(LLogView* view, const char* time, const char* text, bool error);
