/*
 * Exercises the record stream from both ends with real worker processes and with a channel object
 * driven over plain pipes. The first tests mostly go through an external Python reader whose
 * key=value lines become a map, so the byte format is judged without the C++ parent. The fixture
 * tests then look at raw bytes and wait results inside the test process. The last group lets the
 * parent class read live workers and compares the result of Run, the calls forwarded to a
 * recording job and the child's exit status.
 */
#include "core/threads/sub_process_channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/threads/child_process.h"
#include "core/threads/sub_process_parent.h"
#include "core/threads/thread.h"

namespace {

const char* kWorker = MOVRA_WORKER_TASKS;

// Runs the independent Python reader on a task and returns its key=value lines.
std::map<std::string, std::string> ReadWithPython(const char* task, const char* mode = "none") {
  // Without the environment variable the script path is relative, so the test then depends on the
  // working directory.
  const char* source = getenv("MOVRA_SOURCE_DIR");
  const std::string script =
      source ? std::string(source) + "/core/threads/testdata/read_worker_channel.py" : "testdata/read_worker_channel.py";
  const char* argv[] = {"/usr/bin/python3", script.c_str(), kWorker, task, mode, nullptr};
  LStringLongTemplate<char> out;
  EXPECT_EQ(LRunCommandCaptureOutput(out, argv), 0);
  std::map<std::string, std::string> values;
  const std::string text = out.GetText();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The last line may lack a newline; taking the text size as its end moves start past the text
    // and ends the loop.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    // The split is at the first equals sign, so a value may hold more of them: "text_130_0=wait=1"
    // gives the key text_130_0 and the value "wait=1". Lines without one are skipped.
    const size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    start = end + 1;
  }
  return values;
}

// A missing key records a test failure and yields -1, so the caller's comparison still has a
// defined number to work with.
long Number(const std::map<std::string, std::string>& values, const std::string& key) {
  auto found = values.find(key);
  EXPECT_NE(found, values.end()) << key;
  return found == values.end() ? -1 : atol(found->second.c_str());
}

// A missing key gives a marker instead of a failure. The marker's nine characters also let callers
// cut off the eight of "elapsed=" without an out-of-range exception: ">" remains, atol makes it 0,
// and the assertion that follows fails with the text shown.
std::string Text(const std::map<std::string, std::string>& values, const std::string& key) {
  auto found = values.find(key);
  return found == values.end() ? "<missing>" : found->second;
}

// Pipes standing in for the child's standard input and output.
class ChannelPipes : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(pipe2(m_input, O_CLOEXEC), 0);
    // The output pipe must not block: Drain reads until read returns no more bytes, and with the
    // write end still open an empty blocking pipe would hang it.
    ASSERT_EQ(pipe2(m_output, O_CLOEXEC | O_NONBLOCK), 0);
  }
  void TearDown() override {
    // Tests that close an end themselves set it to -1, which keeps this loop from closing a
    // descriptor number twice.
    for (int fd : {m_input[0], m_input[1], m_output[0], m_output[1]})
      if (fd >= 0) close(fd);
  }
  std::vector<unsigned char> Drain() {
    std::vector<unsigned char> bytes;
    unsigned char buffer[4096];
    ssize_t n;
    while ((n = read(m_output[0], buffer, sizeof buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    return bytes;
  }
  int m_input[2];
  int m_output[2];
};

}  // namespace

TEST(SubProcessChannel, IndependentReaderSeesThrottledProgress) {
  auto values = ReadWithPython("progress");
  EXPECT_EQ(Number(values, "exit"), 0);
  const long elapsed = atol(Text(values, "text_129_0").substr(strlen("elapsed=")).c_str());
  ASSERT_GT(elapsed, 0) << Text(values, "text_129_0");
  const long records = Number(values, "count_16");
  // Records other than the final 1.0 lie at least 250 ms apart.
  EXPECT_GE(records, 2);
  // The final 1.0 bypasses the interval, so it is taken off the count. With 1000 ms elapsed the
  // limit is 1000 / 250 + 1 = 5 records, the one at time zero included.
  EXPECT_LE(records - 1, elapsed / 250 + 1) << "progress came more often than every 250 ms";
  EXPECT_EQ(Number(values, "progress_nondecreasing"), 1);
  const std::string progress = Text(values, "progress");
  // If there is no comma, rfind gives npos, and npos + 1 wraps to 0, so a single value is compared
  // whole.
  EXPECT_EQ(progress.substr(progress.rfind(',') + 1), "1.0");
}

TEST(SubProcessChannel, IndependentReaderSeesOneHeartbeatPerSecond) {
  auto values = ReadWithPython("heartbeat");
  EXPECT_EQ(Number(values, "exit"), 0);
  const long elapsed = atol(Text(values, "text_129_0").substr(strlen("elapsed=")).c_str());
  // The task has to run this long for the lower bound below to hold: heartbeats at about 0, 1000
  // and 2000 ms fit in 2600 ms, and the upper bound is 2600 / 1000 + 1 = 3.
  ASSERT_GE(elapsed, 2600) << Text(values, "text_129_0");
  const long heartbeats = Number(values, "count_19");
  EXPECT_GE(heartbeats, 2);
  EXPECT_LE(heartbeats, elapsed / 1000 + 1) << "heartbeats came more often than once a second";
}

TEST(SubProcessChannel, IndependentReaderSeesEveryRecordAndTheTextCap) {
  auto values = ReadWithPython("records");
  EXPECT_EQ(Number(values, "exit"), 0);
  // The order of the types is the order of the task's calls. The two 16s at the end are 0.5 and
  // 1.0; the second may follow at once because values from 1.0 up are not throttled.
  EXPECT_EQ(Text(values, "sequence"), "129,128,131,130,17,18,1,2,0,16,16");
  EXPECT_EQ(Number(values, "text_129_0_length"), 65535);
  EXPECT_EQ(Number(values, "text_129_0_pattern"), 1);
  EXPECT_EQ(Number(values, "text_128_0_length"), 65535);
  EXPECT_EQ(Number(values, "text_128_0_pattern"), 1);
  EXPECT_EQ(Text(values, "text_131_0"), "line two");
  // An empty text still travels as a record, with length 0.
  EXPECT_EQ(Number(values, "text_130_0_length"), 0);
  EXPECT_EQ(Text(values, "raw_1"), "RAW");
  EXPECT_EQ(Text(values, "raw_0"), "zz");
  EXPECT_EQ(Text(values, "progress"), "0.5,1.0");
  EXPECT_EQ(values.count("truncated"), 0u);
  EXPECT_EQ(values.count("bad_record"), 0u);
}

TEST(SubProcessChannel, AByteOrTheEndOfInputStopsTheTask) {
  for (const char* mode : {"byte", "close"}) {
    auto values = ReadWithPython("wait-stop", mode);
    EXPECT_EQ(Text(values, "text_130_0"), "wait=1") << mode;
    // A task that was stopped returns a nonzero result, and the dispatcher turns any nonzero
    // result into exit status 1.
    EXPECT_EQ(Number(values, "exit"), 1) << mode;
  }
}

TEST(SubProcessChannel, StrayPrintsDoNotCorruptTheStream) {
  auto values = ReadWithPython("print");
  EXPECT_EQ(Number(values, "exit"), 0);
  // One status record is all that may arrive; printed text in the stream would show up as further
  // types.
  EXPECT_EQ(Text(values, "sequence"), "129");
  EXPECT_EQ(Text(values, "text_129_0"), "after print");
}

TEST(SubProcessChannel, UnknownTaskEndsWithStatusOne) {
  const char* argv[] = {kWorker, "-exe", "no-such-task", nullptr};
  int code = -1;
  EXPECT_FALSE(LRunProcess(argv, &code));
  // The entry function returns 2 for an unknown name, but the process status is folded to 1.
  EXPECT_EQ(code, 1);
  EXPECT_EQ(LSubProcessTask::Find("no-such-task"), nullptr);
}

TEST_F(ChannelPipes, WaitResults) {
  LSubProcessChannel channel(m_input[0], m_output[1]);
  LSignalObject signal;
  // The wait results are 0 for signaled, 1 for stopped and 2 for time passed; a zero timeout tests
  // once.
  EXPECT_EQ(channel.ProcessWaitSignal(signal, 0), 2);
  EXPECT_EQ(channel.ProcessWaitSignal(signal, 50), 2);
  EXPECT_FALSE(channel.ProcessWait(20));
  signal.Signal();
  // The signal stays set after a wait: the group wait below finds it again, also without a time
  // limit.
  EXPECT_EQ(channel.ProcessWaitSignal(signal, LWaitForever), 0);
  LSignalObjectGroup group;
  LSignalObject other;
  group.Add(other);
  EXPECT_EQ(channel.ProcessWaitSignalObjectGroup(group, 0), 2);
  group.Add(signal);
  EXPECT_EQ(channel.ProcessWaitSignalObjectGroup(group, LWaitForever), 0);
  EXPECT_FALSE(channel.IsToStop());
  // The byte is not used up by the stop test, so the calls after it keep reporting the stop.
  ASSERT_EQ(write(m_input[1], "s", 1), 1);  // the parent's stop byte
  EXPECT_TRUE(channel.IsToStop());
  EXPECT_EQ(channel.ProcessWaitSignal(signal, LWaitForever), 1);  // stop wins
  EXPECT_EQ(channel.ProcessWaitSignalObjectGroupForever(group), 1);
  EXPECT_TRUE(channel.ProcessWait(LWaitForever));
}

TEST_F(ChannelPipes, StopDuringAWaitEndsItWithinAStep) {
  LSubProcessChannel channel(m_input[0], m_output[1]);
  LSignalObject never;
  std::thread parent([&] {
    usleep(20000);
    close(m_input[1]);  // end of input
    m_input[1] = -1;
  });
  // A non-fatal check is needed here: returning before the join would destroy a running
  // std::thread and terminate the program.
  EXPECT_EQ(channel.ProcessWaitSignal(never, LWaitForever), 1);
  parent.join();
}

TEST_F(ChannelPipes, HeartbeatAndProgressAreThrottled) {
  LSubProcessChannel channel(m_input[0], m_output[1]);
  // Fifty calls well inside one second may send a single heartbeat, the one due on the first call.
  for (int i = 0; i < 50; i++) channel.IsToStop();
  channel.SetProgress(0.1);
  channel.SetProgress(0.2);
  channel.SetProgress(1.5);
  const std::vector<unsigned char> bytes = Drain();
  // One heartbeat byte, then two progress records of a type byte and 8 bytes: types at 1 and 10,
  // doubles at 2 and 11. The 0.2 is dropped because it comes within 250 ms of 0.1, while 1.5
  // passes unthrottled and unclamped.
  ASSERT_EQ(bytes.size(), 1u + 9 + 9);
  EXPECT_EQ(bytes[0], LSubProcessRecordHeartbeat);
  EXPECT_EQ(bytes[1], LSubProcessRecordProgress);
  double first, last;
  // The doubles lie at unaligned offsets, so they are copied out instead of being read through a
  // cast pointer.
  memcpy(&first, &bytes[2], 8);
  memcpy(&last, &bytes[11], 8);
  EXPECT_EQ(first, 0.1);
  EXPECT_EQ(bytes[10], LSubProcessRecordProgress);
  EXPECT_EQ(last, 1.5);
}

TEST_F(ChannelPipes, ReadDataTakesExactlyTheBytesAsked) {
  LSubProcessChannel channel(m_input[0], m_output[1]);
  ASSERT_EQ(write(m_input[1], "abcdef", 6), 6);
  char buffer[4] = {};
  EXPECT_TRUE(channel.ReadData(buffer, 4));
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  // Closing the write end makes the short read end; with it open, ReadData would wait for two more
  // bytes.
  close(m_input[1]);
  m_input[1] = -1;
  EXPECT_FALSE(channel.ReadData(buffer, 4));  // only two were left
}

// ---------------------------------------------------------------------------

namespace {

// Keeps what Run forwards. The texts are copied into strings because Run reuses one buffer for the
// records that follow.
class RecordingJob : public LProcessInterfaceVoid {
public:
  void SetError(const char* text) override { errors.push_back(text); }
  void SetStatus(const char* text, int line) override { status.push_back(std::to_string(line) + ":" + text); }
  void SetProgress(double fraction) override { progress.push_back(fraction); }
  void SetProgressIndeterminateOn() override { indeterminate += "+"; }
  void SetProgressIndeterminateOff() override { indeterminate += "-"; }
  std::vector<std::string> errors, status;
  std::vector<double> progress;
  std::string indeterminate;
};

class RawReader : public LSubProcessDataHandler {
public:
  bool OnSubProcessData(int kind, LSubProcessParent& parent) override {
    char bytes[4] = {};
    // The stream carries no length for raw data, so these sizes must match what the "records" task
    // writes: "RAW", nothing, "zz". Asking for 0 bytes succeeds without touching the stream.
    const size_t length = kind == 0 ? 3 : kind == 2 ? 2 : 0;
    if (!parent.ReadData(bytes, length)) return false;
    seen += std::to_string(kind) + ":" + std::string(bytes, length) + ";";
    return true;
  }
  std::string seen;
};

// Serves purely as a job that can be stopped; its thread procedure is empty.
class StoppableJob : public LThread {
public:
  ~StoppableJob() override { StopAndWait(); }
  std::vector<std::string> status;
  void SetStatus(const char* text, int line) override { status.push_back(std::to_string(line) + ":" + text); }

protected:
  void ThreadProc() override {}
};

}  // namespace

TEST(SubProcessParent, ForwardsEveryRecordToTheJob) {
  LSubProcessParent parent;
  ASSERT_TRUE(parent.Start(kWorker, "records"));
  RecordingJob job;
  RawReader raw;
  EXPECT_EQ(parent.Run(job, &raw), 0);
  ASSERT_EQ(job.status.size(), 3u);
  // The two extra characters are the "0:" that RecordingJob puts in front.
  EXPECT_EQ(job.status[0].size(), 2u + 65535);
  EXPECT_EQ(job.status[1], "2:line two");
  EXPECT_EQ(job.status[2], "1:");
  ASSERT_EQ(job.errors.size(), 1u);
  EXPECT_EQ(job.errors[0].size(), 65535u);
  EXPECT_EQ(job.progress, (std::vector<double>{0.5, 1.0}));
  EXPECT_EQ(job.indeterminate, "+-");
  EXPECT_EQ(raw.seen, "0:RAW;1:;2:zz;");
  EXPECT_EQ(parent.GetExitStatus(), 0);
}

// A long stream whose records straddle the reads: what was consumed is
// dropped as the stream goes, so memory stays bounded by about one read.
TEST(SubProcessParent, ALongStreamIsNotKeptInMemory) {
  struct Counter : LSubProcessDataHandler {
    bool OnSubProcessData(int kind, LSubProcessParent& parent) override {
      std::vector<char> bytes(10000);
      if (kind != 0 || !parent.ReadData(bytes.data(), bytes.size())) return false;
      // Record r is filled with the letter 'a' + r % 26, so a read that slips by even one byte
      // meets a type byte or a neighbour's letter.
      for (char c : bytes)
        if (c != 'a' + records % 26) return false;
      records++;
      if (parent.GetBufferedBytes() > maxBuffered) maxBuffered = parent.GetBufferedBytes();
      return true;
    }
    long records = 0;
    size_t maxBuffered = 0;
  } counter;
  LSubProcessParent parent;
  ASSERT_TRUE(parent.Start(kWorker, "stream"));
  RecordingJob job;
  EXPECT_EQ(parent.Run(job, &counter), 0);
  EXPECT_EQ(counter.records, 300);
  // The stream is 300 records of 1 + 10000 bytes. More is read only while fewer than 10000 bytes
  // are unread, so at most 9999 + 65536 bytes are held, well under this bound.
  EXPECT_LE(counter.maxBuffered, 2u * 65536 + 10001) << "of a stream of 3000300 bytes";
}

TEST(SubProcessParent, RawDataWithoutAReaderIsABrokenStream) {
  LSubProcessParent parent;
  ASSERT_TRUE(parent.Start(kWorker, "records"));
  RecordingJob job;
  EXPECT_EQ(parent.Run(job), 2);
  ASSERT_FALSE(job.errors.empty());
  // The task's own error text comes earlier in the stream, hence the last entry is checked.
  EXPECT_EQ(job.errors.back(), "The worker process sent records that could not be read.");
}

TEST(SubProcessParent, FailureAndUnknownTasks) {
  {
    LSubProcessParent parent;
    ASSERT_TRUE(parent.Start(kWorker, "fail"));
    RecordingJob job;
    EXPECT_EQ(parent.Run(job), 2);
    // The task's message stands alone: the generic status message is added only if the child sent
    // no error.
    EXPECT_EQ(job.errors, (std::vector<std::string>{"it broke"}));
    EXPECT_EQ(parent.GetExitStatus(), 1);
  }
  {
    LSubProcessParent parent;
    ASSERT_TRUE(parent.Start(kWorker, "no-such-task"));
    RecordingJob job;
    EXPECT_EQ(parent.Run(job), 2);
    EXPECT_EQ(job.errors, (std::vector<std::string>{"The worker process ended with status 1."}));
  }
  LSubProcessParent missing;
  EXPECT_FALSE(missing.Start("/no/such/program", "records"));
}

TEST(SubProcessParent, InputReachesTheTask) {
  LSubProcessParent parent;
  ASSERT_TRUE(parent.Start(kWorker, "input"));
  // Input may be written before Run; the pipe holds it until the task reads.
  ASSERT_TRUE(parent.WriteInput("ping", 4));
  RecordingJob job;
  EXPECT_EQ(parent.Run(job), 0);
  EXPECT_EQ(job.status, (std::vector<std::string>{"0:got=ping"}));
}

TEST(SubProcessParent, StoppingTheJobStopsTheChild) {
  LSubProcessParent parent;
  ASSERT_TRUE(parent.Start(kWorker, "wait-stop"));
  StoppableJob job;
  std::thread stopper([&] {
    usleep(50000);
    job.StopThreadSoon();
  });
  EXPECT_EQ(parent.Run(job), 1);
  stopper.join();
  ASSERT_FALSE(job.status.empty());
  // Run goes on reading after it has passed on the stop, which is why this late status line still
  // reaches the job.
  EXPECT_EQ(job.status.back(), "1:wait=1");  // the task saw the stop and said so
  EXPECT_EQ(parent.GetExitStatus(), 1);
}

TEST(SubProcessParent, SilentChildIsKilledAfterTheLimit) {
  // "input" waits for bytes that never come and sends nothing meanwhile.
  LSubProcessParent parent;
  // The limit must be set before Run starts waiting, and it applies to each wait for more bytes,
  // not to the whole run.
  parent.SetSilenceLimit(200);
  ASSERT_TRUE(parent.Start(kWorker, "input"));
  RecordingJob job;
  EXPECT_EQ(parent.Run(job), 2);
  EXPECT_EQ(job.errors, (std::vector<std::string>{"The worker process stopped answering."}));
  EXPECT_EQ(parent.GetExitStatus(), -1);  // killed
}
