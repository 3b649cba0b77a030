// The parent side of the worker-process channel: starts "<program> -exe
// <task>", reads the child's records and hands them to a job context (a
// progress display, a thread, ...), and asks the child to stop when that
// job is stopped.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <vector>

#include "core/threads/process_interface.h"

class LSubProcessParent;

// Receives the raw data records, whose length only the task and its parent
// know. kind is the WriteData kind: 0 (record 1), 1 (record 2, no bytes)
// or 2 (record 0). The handler reads its bytes with parent.ReadData and
// returns false when the stream does not make sense to it.
class LSubProcessDataHandler {
public:
  virtual ~LSubProcessDataHandler() = default;
  virtual bool OnSubProcessData(int kind, LSubProcessParent& parent) = 0;
};

class LSubProcessParent {
public:
  LSubProcessParent() = default;
  // Kills a child that still runs and reaps it.
  ~LSubProcessParent();
  LSubProcessParent(const LSubProcessParent&) = delete;
  LSubProcessParent& operator=(const LSubProcessParent&) = delete;

  // A child that sends nothing, not even a heartbeat, for ms is taken as
  // hung and killed (default: no limit).
  void SetSilenceLimit(unsigned ms) { m_silenceLimitMs = ms; }
  // How long a stopped child may take to end before it is killed.
  void SetStopGrace(unsigned ms) { m_stopGraceMs = ms; }

  // Starts program with "-exe", task and the extra arguments (null-ended,
  // may be null) under pipes; standard error is inherited.
  bool Start(const char* program, const char* task, const char* const* extraArguments = nullptr);
  // Writes task input (read by the child's ReadData).
  [[nodiscard]] bool WriteInput(const void* data, size_t length);
  // Asks the child to stop: one byte and the end of its input.
  void RequestStop();

  // Reads records until the child ends, forwarding errors, status lines,
  // progress and the indeterminate pair to job and raw data to handler;
  // a stop of job is passed on to the child. Returns 0 when the child ended
  // with status 0, 1 when it was stopped, 2 when it failed, could not be
  // read or was killed.
  int Run(LProcessInterface& job, LSubProcessDataHandler* handler = nullptr);

  // Reads exactly length bytes of the record stream (for raw data).
  bool ReadData(void* buffer, size_t length);

  pid_t GetPid() const { return m_pid; }
  int GetExitStatus() const { return m_exitStatus; }
  unsigned GetHeartbeatCount() const { return m_heartbeats; }
  // Bytes of the stream held in memory (read and not yet consumed, and
  // consumed bytes not yet dropped).
  size_t GetBufferedBytes() const { return m_buffer.size(); }

private:
  bool Fill(size_t length);
  bool ReadMore(unsigned ms);
  void Kill();
  void Reap();

  int m_readFd = -1;
  int m_writeFd = -1;
  pid_t m_pid = -1;
  int m_exitStatus = -1;
  bool m_stopSent = false;
  bool m_endOfStream = false;
  bool m_timedOut = false;
  unsigned m_heartbeats = 0;
  unsigned m_silenceLimitMs = 0xFFFFFFFFu;
  unsigned m_stopGraceMs = 10000;
  LProcessInterface* m_job = nullptr;
  std::vector<unsigned char> m_buffer;
  size_t m_bufferStart = 0;
};
