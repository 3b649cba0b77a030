// A job context for one step of a longer operation.
#pragma once

#include "core/threads/process_interface.h"

// One step of a longer job: stop requests, waits and errors go to the parent;
// the step's progress p fills [start, start + span] of the parent's bar and
// its status line n is the parent's line n + 1. Indeterminate progress is
// left to the parent's own operation.
class LProcessInterfaceSubRange : public LProcessInterfaceNested {
 public:
  LProcessInterfaceSubRange(LProcessInterface* parent, double start, double span)
      : LProcessInterfaceNested(parent), progressStart(start), progressSpan(span) {}
  void SetStatus(const char* text, int line) override { m_parent->SetStatus(text, line + 1); }
  void SetProgress(double fraction) override { m_parent->SetProgress(progressStart + fraction * progressSpan); }
  void SetProgressIndeterminateOn() override {}
  void SetProgressIndeterminateOff() override {}

  double progressStart;
  double progressSpan;
};
