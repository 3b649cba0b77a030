// Worker tasks for the channel tests: a program that runs "-exe <task>".
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/threads/signal_object.h"
#include "core/threads/sub_process_channel.h"

namespace {

// Reports progress every 5 ms for 1.3 s, then 1.0, then the time it took.
class ProgressTask : public LSubProcessTask {
public:
  ProgressTask() : LSubProcessTask("progress") {}
  int Run(LProcessInterface& job) override {
    const int64_t start = LMonotonicMs();
    for (int64_t now = start; now - start < 1300; now = LMonotonicMs()) {
      job.SetProgress(static_cast<double>(now - start) / 1400.0);
      usleep(5000);
    }
    job.SetProgress(1.0);
    job.SetStatusF(0, "elapsed=%lld", static_cast<long long>(LMonotonicMs() - start));
    return 0;
  }
} gProgress;

// Asks IsToStop every 5 ms for 2.6 s, then reports the time it took.
class HeartbeatTask : public LSubProcessTask {
public:
  HeartbeatTask() : LSubProcessTask("heartbeat") {}
  int Run(LProcessInterface& job) override {
    const int64_t start = LMonotonicMs();
    int64_t last = start;
    for (;;) {
      if (job.IsToStop()) return 1;
      last = LMonotonicMs();
      if (last - start >= 2600) break;
      usleep(5000);
    }
    job.SetStatusF(0, "elapsed=%lld", static_cast<long long>(last - start));
    return 0;
  }
} gHeartbeat;

// Every record type once, with texts beyond the length limit.
class RecordsTask : public LSubProcessTask {
public:
  RecordsTask() : LSubProcessTask("records") {}
  int Run(LProcessInterface& job) override {
    std::string text(70000, ' ');
    for (size_t i = 0; i < text.size(); i++) text[i] = static_cast<char>('a' + i % 26);
    job.SetStatus(text.c_str(), 0);
    job.SetError(text.c_str());
    job.SetStatus("not a line", 3);
    job.SetStatus("line two", 2);
    job.SetStatus("", 1);
    job.SetProgressIndeterminateOn();
    job.SetProgressIndeterminateOff();
    LSubProcessChannel& channel = static_cast<LSubProcessChannel&>(job);
    channel.WriteData(0, "RAW", 3);
    channel.WriteData(1, "ignored", 7);
    channel.WriteData(7, "zz", 2);
    job.SetProgress(0.5);
    job.SetProgress(0.75);  // within 250 ms of the last: dropped
    job.SetProgress(1.0);
    return 0;
  }
} gRecords;

// Waits up to a minute for a stop request.
class WaitStopTask : public LSubProcessTask {
public:
  WaitStopTask() : LSubProcessTask("wait-stop") {}
  int Run(LProcessInterface& job) override {
    LSignalObject never;
    job.SetStatus("waiting", 0);
    const int result = job.ProcessWaitSignal(never, 60000);
    job.SetStatusF(1, "wait=%d", result);
    return result == 1 ? 1 : 0;
  }
} gWaitStop;

class FailTask : public LSubProcessTask {
public:
  FailTask() : LSubProcessTask("fail") {}
  int Run(LProcessInterface& job) override {
    job.SetError("it broke");
    return 2;
  }
} gFail;

// Reads four bytes of input and reports them.
class InputTask : public LSubProcessTask {
public:
  InputTask() : LSubProcessTask("input") {}
  int Run(LProcessInterface& job) override {
    char bytes[5] = {};
    if (!static_cast<LSubProcessChannel&>(job).ReadData(bytes, 4)) return 2;
    job.SetStatusF(0, "got=%s", bytes);
    return 0;
  }
} gInput;

// Prints to standard output, which must not reach the record stream.
class PrintTask : public LSubProcessTask {
public:
  PrintTask() : LSubProcessTask("print") {}
  int Run(LProcessInterface& job) override {
    printf("stray text on standard output\n");
    fflush(stdout);
    job.SetStatus("after print", 0);
    return 0;
  }
} gPrint;

// A long stream of raw records of 10000 bytes (10001 with the type byte),
// which seldom end where the parent's reads end.
class StreamTask : public LSubProcessTask {
public:
  StreamTask() : LSubProcessTask("stream") {}
  int Run(LProcessInterface& job) override {
    LSubProcessChannel& channel = static_cast<LSubProcessChannel&>(job);
    std::vector<char> record(10000);
    for (int i = 0; i < 300; i++) {
      memset(record.data(), 'a' + i % 26, record.size());
      channel.WriteData(0, record.data(), record.size());
    }
    return 0;
  }
} gStream;

}  // namespace

int main(int argc, char** argv) {
  int status = 64;
  if (LSubProcessDispatch(argc, argv, &status)) return status;
  fprintf(stderr, "usage: %s -exe <task>\n", argv[0]);
  return 64;
}
