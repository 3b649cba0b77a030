// The text of the current thread's call stack.
#pragma once

#include "core/base/string_long.h"

class LStackWalker {
 public:
  explicit LStackWalker(unsigned frames = 0) : frames(frames) {}

  // The stack of the calling thread from its caller on, leaving out the
  // frames of the logging and debugging helpers (names with "LDebug" or
  // "Log") at its top; frames lines (0: all), joined with line feeds. With
  // header, framed by "Stack Dump Begin for Thread: name" and "Stack Dump
  // Complete" lines. context is not used. False when there is no stack.
  bool GetCallStackString(LStringLongTemplate<char>& out, unsigned frames, void* context, bool header);

  unsigned frames;
};
