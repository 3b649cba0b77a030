/*
 * Implements events whose state is whether a pipe holds unread bytes. Signal adds a byte, waits
 * poll the read end without taking anything, and Reset drains it, so an event stays raised for
 * every waiter until it is reset. All waits, for one event, two or a group, go through one poll
 * wrapper that handles interruption and time-outs.
 */
#include "core/threads/signal_object.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <time.h>
#include <unistd.h>

int64_t LMonotonicMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // For example 2 s and 345678901 ns give 2000 + 345 = 2345; the division cuts off the rest.
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int LPollTimeout(unsigned ms) {
  // A value such as 2147483648 does not fit in an int and is treated as a wait without limit.
  if (ms == LWaitForever || ms > static_cast<unsigned>(INT_MAX)) return -1;
  return static_cast<int>(ms);
}

int LPollRetry(struct pollfd* entries, unsigned long count, unsigned ms) {
  const int timeout = LPollTimeout(ms);
  // The deadline is fixed once, so repeated interruptions cannot stretch the wait: 300 ms
  // interrupted after 120 leaves 180.
  const int64_t deadline = timeout < 0 ? 0 : LMonotonicMs() + timeout;
  int wait = timeout;
  for (;;) {
    const int n = poll(entries, static_cast<nfds_t>(count), wait);
    if (n >= 0 || errno != EINTR) return n;
    if (timeout >= 0) {
      const int64_t left = deadline - LMonotonicMs();
      // With no time left the loop still polls once with 0, so an event raised in the meantime is
      // noticed.
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
  }
}

void LSignalObjectRef::Signal() const {
  if (m_writeFd < 0) return;
  const unsigned char byte = 1;
  ssize_t n;
  do {
    n = write(m_writeFd, &byte, 1);
  } while (n < 0 && errno == EINTR);
}

bool LSignalObjectRef::IsSignaled() const { return WaitSignal(0); }

bool LSignalObjectRef::WaitSignal(unsigned ms) const {
  struct pollfd entry = {m_readFd, POLLIN, 0};
  // poll() skips negative descriptors, so an event without a pipe simply times out.
  return LPollRetry(&entry, 1, ms) > 0;
}

bool LSignalObjectRef::WaitSignalDual(LSignalObjectRef other, unsigned ms) const {
  struct pollfd entries[2] = {{m_readFd, POLLIN, 0}, {other.m_readFd, POLLIN, 0}};
  return LPollRetry(entries, 2, ms) > 0;
}

void LSignalObjectRef::Reset() const {
  if (m_readFd < 0) return;
  unsigned char buffer[64];
  for (;;) {
    const ssize_t n = read(m_readFd, buffer, sizeof buffer);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    break;  // 0 (no writer left) or EAGAIN: nothing pending any more
  }
}

LSignalObject::LSignalObject() {
  int fds[2];
  // On failure the members keep their -1, which the other methods and the destructor take into
  // account.
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    m_readFd = fds[0];
    m_writeFd = fds[1];
  }
}

LSignalObject::~LSignalObject() {
  if (m_readFd >= 0) close(m_readFd);
  if (m_writeFd >= 0) close(m_writeFd);
}

void LSignalObjectGroup::Add(LSignalObjectRef signal) {
  if (m_count >= kMaxEntries) return;
  struct pollfd& entry = m_entries[m_count++];
  entry.fd = signal.GetReadFd();
  entry.events = POLLIN;
  entry.revents = 0;
}

bool LSignalObjectGroup::IsSignaled() { return Select(0); }

bool LSignalObjectGroup::Select(unsigned ms) {
  // Polling no entries without a limit would block with nothing that could wake it.
  if (m_count == 0) return false;
  return LPollRetry(m_entries, static_cast<unsigned long>(m_count), ms) > 0;
}
