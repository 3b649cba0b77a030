/*
 * Runs real programs such as sh, cat, dd and seq through the launch, wait, pipe and
 * detached-worker calls and checks their exit statuses, their output and the files they leave.
 * Commands that outlive the call report through marker files in a fresh folder under /tmp, which
 * the tests poll for. Several status variables start at 99, so that a -1 afterwards shows that the
 * call itself stored it.
 */
#include "core/threads/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "core/testing/test_support.h"
#include "core/threads/thread.h"

namespace {

std::string TempFolder() {
  char pattern[] = "/tmp/movra-child-XXXXXX";
  const char* folder = mkdtemp(pattern);
  return folder ? folder : "";
}

// Looks every 10 ms and once more after the last pause, so ms 0 still makes one check. The limit
// counts only the pauses and is therefore approximate.
bool WaitForFile(const std::string& path, unsigned ms) {
  for (unsigned waited = 0; waited < ms; waited += 10) {
    if (access(path.c_str(), F_OK) == 0) return true;
    usleep(10000);
  }
  return access(path.c_str(), F_OK) == 0;
}

using movra_testing::ReadFile;

// A job context that can be stopped from another thread.
class JobThread : public LThread {
public:
  ~JobThread() override { StopAndWait(); }

protected:
  // Empty because the thread is never started here; the object serves only as a job that can be
  // told to stop.
  void ThreadProc() override {}
};

}  // namespace

TEST(ChildProcess, CommandLineExitStatus) {
  EXPECT_TRUE(RunCommandLineProcess("exit 0"));
  EXPECT_FALSE(RunCommandLineProcess("exit 3"));
  // The shell kills itself, so there is no exit status at all and the call must still answer
  // false.
  EXPECT_FALSE(RunCommandLineProcess("kill -9 $$"));
}

TEST(ChildProcess, ArgumentVectorsNeverReachAShell) {
  const std::string folder = TempFolder();
  const std::string marker = folder + "/injected";
  // Holds three ways to make a shell run touch: a semicolon, $( ) and backquotes. printf must give
  // the text back unchanged, and the marker file must not appear.
  const std::string hostile = "x; touch " + marker + " $(touch " + marker + ") `touch " + marker + "`";
  const char* argv[] = {"printf", "%s", hostile.c_str(), nullptr};
  LStringLongTemplate<char> out;
  EXPECT_EQ(LRunCommandCaptureOutput(out, argv), 0);
  EXPECT_EQ(std::string(out.GetText()), hostile);
  EXPECT_NE(access(marker.c_str(), F_OK), 0);
  rmdir(folder.c_str());
}

TEST(ChildProcess, RunProcessReportsExitStatusAndMissingPrograms) {
  int code = -1;
  const char* ok[] = {"true", nullptr};
  EXPECT_TRUE(LRunProcess(ok, &code));
  EXPECT_EQ(code, 0);
  const char* three[] = {"/bin/sh", "-c", "exit 3", nullptr};
  EXPECT_FALSE(LRunProcess(three, &code));
  EXPECT_EQ(code, 3);
  const char* missing[] = {"movra-no-such-program", nullptr};
  // The start fails before there is a child to wait for, and the 3 left in code by the run above
  // must be replaced by -1.
  EXPECT_FALSE(LRunProcess(missing, &code));
  EXPECT_EQ(code, -1);
}

TEST(ChildProcess, CaptureReturnsAllOutput) {
  // The numbers and newlines come to 108894 bytes, so the 4096-byte buffer of the capture loop
  // needs at least 27 reads, and the pieces must join without loss.
  const char* argv[] = {"seq", "1", "20000", nullptr};
  LStringLongTemplate<char> out("stale");
  EXPECT_EQ(LRunCommandCaptureOutput(out, argv), 0);
  std::string expected;
  for (int i = 1; i <= 20000; i++) expected += std::to_string(i) + "\n";
  EXPECT_EQ(std::string(out.GetText(), out.GetLength()), expected);
  EXPECT_EQ(LRunCommandCaptureOutput(out, "echo one; echo two >&2; exit 4"), 4);
  EXPECT_STREQ(out.GetText(), "one\n");
}

TEST(ChildProcess, CaptureEndsWhenABackgroundProcessKeepsTheOutputOpen) {
  // The shell exits at once; its background child holds the pipe for 30 s.
  LStringLongTemplate<char> out;
  EXPECT_EQ(LRunCommandCaptureOutput(out, "echo early; sleep 30 2>/dev/null & echo $!; exit 0"), 0);
  const std::string text = out.GetText();
  ASSERT_EQ(text.rfind("early\n", 0), 0u) << text;
  // Skips the 6 characters of "early\n" to reach the pid printed by echo $!. atoi gives 0 when no
  // number is there, and kill with 0 would signal the test's own process group, hence the check
  // before it.
  const int pid = atoi(text.c_str() + 6);
  ASSERT_GT(pid, 1);
  kill(pid, SIGKILL);
}

TEST(ChildProcess, ChildrenInheritNoneOfOurPipes) {
  LSignalObject signal;  // pipe ends that must stay here
  LProcessPipes pipes;
  const char* cat[] = {"cat", nullptr};
  ASSERT_TRUE(LProcessOpenPipes(pipes, cat));
  for (int fd : {pipes.readFd, pipes.writeFd}) EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  const int inheritable = dup(signal.Ref().GetReadFd());  // the control: dup clears close-on-exec
  ASSERT_GT(inheritable, 2);
  // Runs test -e as a direct child, so /proc/self is that child's own entry and shows which
  // descriptors it inherited.
  auto childHas = [](int fd) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const char* argv[] = {"test", "-e", path.c_str(), nullptr};
    return LRunProcess(argv);
  };
  // Proves that the probe can see an inherited descriptor; without it the false answers below
  // could come from a probe that never finds one.
  EXPECT_TRUE(childHas(inheritable));
  for (int fd : {signal.Ref().GetReadFd(), signal.Ref().GetWriteFd(), pipes.readFd, pipes.writeFd})
    EXPECT_FALSE(childHas(fd)) << fd;
  close(inheritable);
  EXPECT_EQ(LProcessClosePipes(pipes), 0);
}

TEST(ChildProcess, PipesCarryInputAndOutput) {
  LProcessPipes pipes;
  const char* argv[] = {"cat", nullptr};
  ASSERT_TRUE(LProcessOpenPipes(pipes, argv, 4096, 4096));
  ASSERT_GT(pipes.pid, 0);
  ASSERT_TRUE(LWriteNoSigPipe(pipes.writeFd, "hello", 5));
  // cat ends only at the end of its input, so the read loop below would not finish with this end
  // open. The -1 keeps LProcessClosePipes from closing the number a second time.
  close(pipes.writeFd);
  pipes.writeFd = -1;
  char buffer[16] = {};
  size_t got = 0;
  ssize_t n;
  while (got < sizeof buffer && (n = read(pipes.readFd, buffer + got, sizeof buffer - got)) > 0) got += static_cast<size_t>(n);
  EXPECT_EQ(std::string(buffer, got), "hello");
  EXPECT_EQ(LProcessClosePipes(pipes), 0);
  EXPECT_EQ(pipes.pid, -1);

  LProcessPipes missing;
  const char* none[] = {"movra-no-such-program", nullptr};
  EXPECT_FALSE(LProcessOpenPipes(missing, none));
  EXPECT_EQ(missing.pid, -1);
}

TEST(ChildProcess, WriteToAChildThatHasGoneFailsWithoutSigPipe) {
  LProcessPipes pipes;
  const char* argv[] = {"true", nullptr};
  ASSERT_TRUE(LProcessOpenPipes(pipes, argv));
  char buffer[8];
  // Reading to the end and then waiting makes sure that the child's read end is gone before the
  // write. The pid is reset because the child has been reaped and LProcessClosePipes would wait
  // for it again.
  while (read(pipes.readFd, buffer, sizeof buffer) > 0) {}  // the child has closed its end
  LWaitProcess(pipes.pid, nullptr);
  pipes.pid = -1;
  std::string big(1 << 20, 'x');
  EXPECT_FALSE(LWriteNoSigPipe(pipes.writeFd, big.data(), big.size()));  // the process survives
  LProcessClosePipes(pipes);
}

TEST(ChildProcess, WritePipeFeedsTheChild) {
  const std::string folder = TempFolder();
  const std::string target = folder + "/fed.txt";
  const std::string output = "of=" + target;
  LProcessWritePipe pipe;
  const char* argv[] = {"dd", output.c_str(), "status=none", nullptr};
  ASSERT_TRUE(LProcessOpenWritePipe(pipe, argv));
  EXPECT_TRUE(fcntl(pipe.fd, F_GETFD) & FD_CLOEXEC);
  fputs("fed through a stream\n", pipe.stream);
  // The close writes out the stream's buffer and waits for dd to exit, so the file is complete
  // when it is read next.
  EXPECT_EQ(LProcessCloseWritePipe(pipe), 0);
  EXPECT_EQ(ReadFile(target), "fed through a stream\n");

  LProcessWritePipe shell;
  ASSERT_TRUE(LProcessOpenWritePipe(shell, ("cat > '" + target + "'").c_str()));
  fputs("second", shell.stream);
  EXPECT_EQ(LProcessCloseWritePipe(shell), 0);
  EXPECT_EQ(ReadFile(target), "second");
  unlink(target.c_str());
  rmdir(folder.c_str());
}

TEST(ChildProcess, WhichWalksPath) {
  char path[260];
  LWhich(path, "/no/such/absolute/name");
  EXPECT_STREQ(path, "/no/such/absolute/name");
  LWhich(path, "sh");
  EXPECT_TRUE(path[0] == '/' && strstr(path, "/sh") && access(path, X_OK) == 0) << path;
  LWhich(path, "movra-no-such-program");
  EXPECT_STREQ(path, "");

  const std::string folder = TempFolder();
  const std::string plain = folder + "/tool";
  const std::string executable = folder + "/bin2/tool";
  mkdir((folder + "/bin2").c_str(), 0700);
  // The first PATH folder holds a file of the right name without execute permission, so the search
  // has to pass over it and go on to bin2.
  close(open(plain.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));  // not executable: skipped
  close(open(executable.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0700));
  const char* saved = getenv("PATH");
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  const std::string savedPath = saved ? saved : "";
  setenv("PATH", (folder + ":" + folder + "/bin2").c_str(), 1);
  LWhich(path, "tool");
  EXPECT_EQ(std::string(path), executable);
  LStringLongTemplate<char> found;
  EXPECT_TRUE(LFindProgram(found, "tool"));
  EXPECT_EQ(std::string(found.GetText()), executable);
  setenv("PATH", savedPath.c_str(), 1);
  unlink(plain.c_str());
  unlink(executable.c_str());
  rmdir((folder + "/bin2").c_str());
  rmdir(folder.c_str());
}

TEST(DetachedWorker, TimesOutWhileTheChildRunsOnToItsEnd) {
  const std::string folder = TempFolder();
  const std::string marker = folder + "/done";
  // The child waits for a go file, so it is certainly running at the time-out.
  const std::string go = folder + "/go";
  // The word "sh" after the script becomes $0, so the go file is $1 and the marker is $2. The
  // marker is created only after the go file appears.
  const char* argv[] = {"/bin/sh", "-c", "while [ ! -e \"$1\" ]; do sleep 0.01; done; : > \"$2\"; exit 5", "sh",
                        go.c_str(), marker.c_str(), nullptr};
  LProcessInterfaceVoid job;
  int exitCode = 99;
  EXPECT_EQ(LStartDetachedWorker(job, argv, 100, &exitCode), 2);
  EXPECT_EQ(exitCode, -1);
  EXPECT_NE(access(marker.c_str(), F_OK), 0);
  close(open(go.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
  EXPECT_TRUE(WaitForFile(marker, 20000));  // the command ran on after the time-out
  unlink(go.c_str());
  unlink(marker.c_str());
  rmdir(folder.c_str());
}

TEST(DetachedWorker, ZeroWaitReturnsAtOnceAndTheCommandStillRuns) {
  const std::string folder = TempFolder();
  const std::string marker = folder + "/ran";
  const char* argv[] = {"touch", marker.c_str(), nullptr};
  LProcessInterfaceVoid job;
  int exitCode = 99;
  EXPECT_EQ(LStartDetachedWorker(job, argv, 0, &exitCode), 0);
  // Nothing was waited for, so the status is unknown and stays -1 although touch itself will end
  // with 0.
  EXPECT_EQ(exitCode, -1);
  EXPECT_TRUE(WaitForFile(marker, 20000));
  unlink(marker.c_str());
  rmdir(folder.c_str());
}

TEST(DetachedWorker, ResultsOfFinishedCommands) {
  LProcessInterfaceVoid job;
  struct Case {
    const char* commandLine;
    int result;
    int exitCode;
  } cases[] = {{"exit 0", 0, 0}, {"exit 3", 0, 3}, {"kill -9 $$", 0, -1}};
  for (const Case& c : cases) {
    int exitCode = 99;
    EXPECT_EQ(LStartDetachedWorker(job, c.commandLine, LWaitForever, &exitCode), c.result) << c.commandLine;
    EXPECT_EQ(exitCode, c.exitCode) << c.commandLine;
  }
  const char* missing[] = {"movra-no-such-program", nullptr};
  int exitCode = 99;
  EXPECT_EQ(LStartDetachedWorker(job, missing, LWaitForever, &exitCode), 2);
  EXPECT_EQ(exitCode, -1);
}

TEST(DetachedWorker, StoppingTheJobEndsTheWaitWithOne) {
  // The command runs until the test removes its folder, so the stop always
  // comes first, however slowly the machine runs.
  const std::string folder = TempFolder();
  const char* argv[] = {"/bin/sh", "-c", "while [ -d \"$1\" ]; do sleep 0.01; done", "sh", folder.c_str(), nullptr};
  JobThread job;
  // Stops the job from a second thread after 20 ms, while this thread is held in a wait that has
  // no time limit of its own.
  std::thread stopper([&] {
    usleep(20000);
    job.StopThreadSoon();
  });
  int exitCode = 99;
  EXPECT_EQ(LStartDetachedWorker(job, argv, LWaitForever, &exitCode), 1);
  stopper.join();
  EXPECT_EQ(exitCode, -1);
  // A stop that came before the call counts as well: the answer is 1 without waiting out the
  // 7200000 ms, which are two hours.
  EXPECT_EQ(LStartDetachedWorker(job, argv, 7200000, &exitCode), 1);  // already stopped
  rmdir(folder.c_str());  // both commands end
}
