// The child side of the worker-process channel. A program started with
// "-exe <task>" runs the named task with a job context whose reports go to
// the parent over standard output, as records of one type byte:
//
//   128        error text          uint16 length (little-endian), the text
//   129..131   status line 0..2    as 128
//   16         progress            8-byte double (at most every 250 ms
//                                  unless 1.0 or more)
//   17, 18     indeterminate progress on, off
//   19         heartbeat           (at most once a second)
//   1          WriteData(0, ...)   the raw bytes, no length
//   2          WriteData(1, ...)   nothing
//   0          WriteData(k, ...)   the raw bytes, no length (k not 0 or 1)
//
// Texts are cut at 65535 bytes. Any byte on standard input, or its end,
// asks the task to stop.
#pragma once

#include <stdint.h>

#include <mutex>

#include "core/threads/process_interface.h"
#include "core/threads/signal_object.h"

enum {
  LSubProcessRecordRaw = 0,
  LSubProcessRecordData = 1,
  LSubProcessRecordDataMark = 2,
  LSubProcessRecordProgress = 16,
  LSubProcessRecordIndeterminateOn = 17,
  LSubProcessRecordIndeterminateOff = 18,
  LSubProcessRecordHeartbeat = 19,
  LSubProcessRecordError = 128,
  LSubProcessRecordStatus0 = 129,
  LSubProcessRecordStatus1 = 130,
  LSubProcessRecordStatus2 = 131,
};

constexpr unsigned LSubProcessProgressIntervalMs = 250;
constexpr unsigned LSubProcessHeartbeatIntervalMs = 1000;
constexpr unsigned LSubProcessWaitStepMs = 300;
constexpr unsigned LSubProcessTextLimit = 65535;

// A task that can run in a worker process. Static instances register
// themselves by name, in the order of their construction.
class LSubProcessTask {
public:
  explicit LSubProcessTask(const char* name);
  virtual ~LSubProcessTask();
  LSubProcessTask(const LSubProcessTask&) = delete;
  LSubProcessTask& operator=(const LSubProcessTask&) = delete;

  const char* GetName() const { return m_name; }
  // 0 done, 1 stopped, 2 failed.
  virtual int Run(LProcessInterface& job) = 0;

  // The task registered under exactly this name, or null.
  static LSubProcessTask* Find(const char* name);

private:
  LSubProcessTask* m_next = nullptr;
  const char* m_name;
};

// The job context of the child: reports travel over outFd, stop requests
// arrive on inFd.
class LSubProcessChannel : public LProcessInterface {
public:
  LSubProcessChannel(int inFd, int outFd) : m_inFd(inFd), m_outFd(outFd) {}

  // Sends a heartbeat when the last one is more than 999 ms old, then
  // tests the input: true when a byte or the end of input is there.
  bool IsToStop() override;
  // The waits check for a stop at least every 300 ms.
  bool ProcessWait(unsigned ms) override;
  int ProcessWaitSignal(LSignalObjectRef signal, unsigned ms) override;
  int ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, unsigned ms) override;
  void SetError(const char* text) override;
  void SetStatus(const char* text, int line) override;
  void SetProgress(double fraction) override;
  void SetProgressIndeterminateOn() override;
  void SetProgressIndeterminateOff() override;

  // Reads exactly length bytes of task input; false when fewer arrived.
  bool ReadData(void* buffer, unsigned long length);
  // kind 0: record 1 with the bytes; kind 1: record 2 alone; other kinds:
  // record 0 with the bytes.
  void WriteData(int kind, const void* data, unsigned long length);

private:
  int WaitWithStop(struct pollfd* entries, unsigned long count, unsigned ms);
  void WriteRecord(unsigned char type, const void* payload, size_t length);
  void WriteText(unsigned char type, const char* text);

  int m_inFd;
  int m_outFd;
  bool m_heartbeatSent = false;
  int64_t m_lastHeartbeatMs = 0;
  int64_t m_nextProgressMs = 0;
  std::mutex m_writeMutex;
};

// The "-exe" entry: runs the named task on standard input and output. The
// channel gets its own copy of standard output, and descriptor 1 is pointed
// at standard error, so stray prints of the task cannot corrupt the record
// stream. Returns the task's result, 2 when no task has that name.
int LSubProcessTaskMain(const char* name);

// For program entry points: when argv is "<program> -exe <task> ...", runs
// the task and stores the process exit status (0 when the task returned 0,
// else 1) in *exitStatus, and returns true. Otherwise returns false.
bool LSubProcessDispatch(int argc, char** argv, int* exitStatus);

