/*
 * Keeps a current-job pointer for each thread, turns printf-style reports into plain SetError and
 * SetStatus calls, and gives the never-stopping context its plain waits.
 */
#include "core/threads/process_interface.h"

#include <stdarg.h>
#include <stdio.h>

#include "core/threads/current_job.h"
#include "core/threads/flock_timed.h"

namespace {

thread_local LProcessInterface* tCurrentJob = nullptr;

}  // namespace

LProcessInterface* LGetCurrentJob() { return tCurrentJob; }

// Remembers the job it replaces, so scopes nest: with B inside A, leaving B makes A current again.
// A scope must end on the thread that created it, as the pointer is thread-local.
LCurrentJobScope::LCurrentJobScope(LProcessInterface* job) : m_previous(tCurrentJob) { tCurrentJob = job; }

LCurrentJobScope::~LCurrentJobScope() { tCurrentJob = m_previous; }

void LProcessInterface::SetErrorF(const char* format, ...) {
  char text[8192];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  // The text lives on this stack frame; an override that keeps it must copy it.
  SetError(text);
}

void LProcessInterface::SetStatusF(int line, const char* format, ...) {
  char text[8192];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  SetStatus(text, line);
}

bool LProcessInterfaceVoid::ProcessWait(unsigned ms) {
  LSleepMs(ms);
  return false;
}

int LProcessInterfaceVoid::ProcessWaitSignal(LSignalObjectRef signal, unsigned ms) {
  // Result 1 cannot occur here, because this context is never stopped.
  return signal.WaitSignal(ms) ? 0 : 2;
}

int LProcessInterfaceVoid::ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, unsigned ms) {
  return group.Select(ms) ? 0 : 2;
}
