// Manual-reset events made of a pipe, so that they can be waited on together
// with sockets and the pipes of child processes in one poll().
#pragma once

#include <poll.h>
#include <stdint.h>

// Time-outs are unsigned milliseconds: LWaitForever waits without limit and
// 0 only tests.
constexpr unsigned LWaitForever = 0xFFFFFFFFu;

// Converts a time-out in milliseconds to the int that poll() takes (-1 for
// waits without limit and for values beyond INT_MAX).
int LPollTimeout(unsigned ms);

// Milliseconds of CLOCK_MONOTONIC.
int64_t LMonotonicMs();

// poll() that resumes after EINTR with the time that is left. Returns what
// poll() returns: the number of ready entries, 0 on time-out, -1 on error.
int LPollRetry(struct pollfd* entries, unsigned long count, unsigned ms);

// A copyable handle to the two descriptors of an LSignalObject (or to any
// readable descriptor, with writeFd -1). It does not own them.
class LSignalObjectRef {
public:
  LSignalObjectRef() = default;
  LSignalObjectRef(int readFd, int writeFd) : m_readFd(readFd), m_writeFd(writeFd) {}

  int GetReadFd() const { return m_readFd; }
  int GetWriteFd() const { return m_writeFd; }

  // Raises the event: writes one byte to the write end. A full pipe drops
  // the byte (the event is raised anyway).
  void Signal() const;
  bool IsSignaled() const;
  // True when the event was raised within ms; false on time-out or error.
  bool WaitSignal(unsigned ms) const;
  // True when this event or other was raised within ms; it does not say which.
  bool WaitSignalDual(LSignalObjectRef other, unsigned ms) const;
  // Consumes every pending byte; never blocks.
  void Reset() const;

private:
  int m_readFd = -1;
  int m_writeFd = -1;
};

// The event itself: one pipe, both ends non-blocking and close-on-exec. The
// event is raised while the pipe holds an unread byte. When the pipe cannot
// be created both ends stay -1: waits then time out and signals are lost.
class LSignalObject {
public:
  LSignalObject();
  ~LSignalObject();
  LSignalObject(const LSignalObject&) = delete;
  LSignalObject& operator=(const LSignalObject&) = delete;

  LSignalObjectRef Ref() const { return LSignalObjectRef(m_readFd, m_writeFd); }
  operator LSignalObjectRef() const { return Ref(); }

  bool IsValid() const { return m_readFd >= 0; }
  void Signal() const { Ref().Signal(); }
  bool IsSignaled() const { return Ref().IsSignaled(); }
  bool WaitSignal(unsigned ms) const { return Ref().WaitSignal(ms); }
  bool WaitSignalDual(LSignalObjectRef other, unsigned ms) const { return Ref().WaitSignalDual(other, ms); }
  void Reset() const { Ref().Reset(); }

private:
  int m_readFd = -1;
  int m_writeFd = -1;
};

// Up to 256 events waited on together; every entry waits for POLLIN.
class LSignalObjectGroup {
public:
  static constexpr unsigned long kMaxEntries = 256;

  // Appends the read end; ignored when the group is full.
  void Add(LSignalObjectRef signal);
  bool IsSignaled();
  // True when any member is readable within ms. An empty group returns false
  // at once. Which member fired is found with the members' IsSignaled.
  bool Select(unsigned ms);

  unsigned long GetCount() const { return static_cast<unsigned long>(m_count); }
  const struct pollfd* GetEntries() const { return m_entries; }
  void RemoveAll() { m_count = 0; }

private:
  struct pollfd m_entries[kMaxEntries];
  uint64_t m_count = 0;
};
