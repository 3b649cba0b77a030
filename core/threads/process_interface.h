// The job context that every long operation takes by reference: it says
// whether the job is to stop, performs waits that end early when it is, and
// receives the job's error text, status lines and progress.
//
// Wait results: 0 the signal (or a member of the group) fired, 1 the job was
// stopped, 2 the time-out passed or the wait failed. Job functions return 0
// done, 1 stopped, 2 failed.
#pragma once

#include "core/threads/signal_object.h"

enum {
  LProcessResultDone = 0,
  LProcessResultStopped = 1,
  LProcessResultFailed = 2,
};

class LProcessInterface {
public:
  virtual ~LProcessInterface() = default;

  virtual bool IsToStop() = 0;
  // True when the job was stopped during the wait.
  virtual bool ProcessWait(unsigned ms) = 0;
  virtual int ProcessWaitSignal(LSignalObjectRef signal, unsigned ms) = 0;
  virtual int ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, unsigned ms) = 0;
  virtual void ProcessWaitUntilStopped() { ProcessWait(LWaitForever); }
  virtual int ProcessWaitSignalForever(LSignalObjectRef signal) { return ProcessWaitSignal(signal, LWaitForever); }
  virtual int ProcessWaitSignalObjectGroupForever(LSignalObjectGroup& group) {
    return ProcessWaitSignalObjectGroup(group, LWaitForever);
  }
  virtual void SetError(const char* text) { (void)text; }
  // line 0, 1 or 2 of a status display.
  virtual void SetStatus(const char* text, int line) { (void)text, (void)line; }
  // 0.0 to 1.0.
  virtual void SetProgress(double fraction) { (void)fraction; }
  virtual void SetProgressIndeterminateOn() {}
  virtual void SetProgressIndeterminateOff() {}

  // printf-style forms; the text is cut at 8191 bytes.
  void SetErrorF(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void SetStatusF(int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
};

// A context that never stops and reports nothing; its waits are plain waits.
class LProcessInterfaceVoid : public LProcessInterface {
public:
  bool IsToStop() override { return false; }
  bool ProcessWait(unsigned ms) override;
  int ProcessWaitSignal(LSignalObjectRef signal, unsigned ms) override;
  int ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, unsigned ms) override;
};

// Forwards stop requests, waits, errors and status lines to an outer context,
// so that a sub-step runs under the job that contains it. Progress and the
// indeterminate pair are left to the derived form (the base drops them). A
// nested context must not outlive its parent.
class LProcessInterfaceNested : public LProcessInterface {
public:
  explicit LProcessInterfaceNested(LProcessInterface* parent) : m_parent(parent) {}

  LProcessInterface* GetParent() const { return m_parent; }

  bool IsToStop() override { return m_parent->IsToStop(); }
  bool ProcessWait(unsigned ms) override { return m_parent->ProcessWait(ms); }
  int ProcessWaitSignal(LSignalObjectRef signal, unsigned ms) override { return m_parent->ProcessWaitSignal(signal, ms); }
  int ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, unsigned ms) override {
    return m_parent->ProcessWaitSignalObjectGroup(group, ms);
  }
  void ProcessWaitUntilStopped() override { m_parent->ProcessWaitUntilStopped(); }
  int ProcessWaitSignalForever(LSignalObjectRef signal) override { return m_parent->ProcessWaitSignalForever(signal); }
  int ProcessWaitSignalObjectGroupForever(LSignalObjectGroup& group) override {
    return m_parent->ProcessWaitSignalObjectGroupForever(group);
  }
  void SetError(const char* text) override { m_parent->SetError(text); }
  void SetStatus(const char* text, int line) override { m_parent->SetStatus(text, line); }

protected:
  LProcessInterface* m_parent;
};

// A stage of a longer job: stop requests, waits and errors go to the outer
// context; a progress p arrives there as offset + scale x p, and status line n
// as line n + 1. A stage must not outlive its parent.
class LProcessInterfaceSubProcess : public LProcessInterfaceNested {
public:
  LProcessInterfaceSubProcess(LProcessInterface& parent, double offset, double scale)
      : LProcessInterfaceNested(&parent), m_offset(offset), m_scale(scale) {}

  void SetStatus(const char* text, int line) override { m_parent->SetStatus(text, line + 1); }
  void SetProgress(double fraction) override { m_parent->SetProgress(m_offset + m_scale * fraction); }
  void SetProgressIndeterminateOn() override { m_parent->SetProgressIndeterminateOn(); }
  void SetProgressIndeterminateOff() override { m_parent->SetProgressIndeterminateOff(); }

private:
  double m_offset;
  double m_scale;
};

// Forwards every operation to the outer context; the forever waits go out as
// the outer context's timed waits without limit.
class LProcessInterfaceForward : public LProcessInterface {
public:
  explicit LProcessInterfaceForward(LProcessInterface* parent) : m_parent(parent) {}

  LProcessInterface* GetParent() const { return m_parent; }

  bool IsToStop() override { return m_parent->IsToStop(); }
  bool ProcessWait(unsigned ms) override { return m_parent->ProcessWait(ms); }
  int ProcessWaitSignal(LSignalObjectRef signal, unsigned ms) override { return m_parent->ProcessWaitSignal(signal, ms); }
  int ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, unsigned ms) override {
    return m_parent->ProcessWaitSignalObjectGroup(group, ms);
  }
  void SetError(const char* text) override { m_parent->SetError(text); }
  void SetStatus(const char* text, int line) override { m_parent->SetStatus(text, line); }
  void SetProgress(double fraction) override { m_parent->SetProgress(fraction); }
  void SetProgressIndeterminateOn() override { m_parent->SetProgressIndeterminateOn(); }
  void SetProgressIndeterminateOff() override { m_parent->SetProgressIndeterminateOff(); }

protected:
  LProcessInterface* m_parent;
};
