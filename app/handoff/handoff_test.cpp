// A later start of the program as users give it ("movra" with a command
// line) while an instance runs: the launcher hands the command line over on
// the command socket without loading the program's libraries (the dynamic
// loader's own list of what it loaded is read), and a one-shot option runs
// in its own process instead. The instance is stood in for by this test: it
// holds the run lock and listens with the program's own listener.
#include "app/handoff/handoff.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/handoff/remote_command.h"
#include "core/os/run_lock.h"
#include "core/testing/test_support.h"
#include "core/threads/main_queue_poll.h"

extern char** environ;

namespace {

class HandOffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = movra_testing::MakeFreshHome("movra-handoff");
    setenv("XDG_RUNTIME_DIR", movra_testing::MakeRunFolder("movra-handoff-run").c_str(), 1);
    queue.MakeCurrent();
    LDebugRunLockPath(lock);
    mkdir((home + "/.cache").c_str(), 0700);
    ASSERT_NE(LDebugRunLockCheck(lock), 2) << lock.path;
    ASSERT_TRUE(listener.Restart(kLMainWindowPipeName, [this](const LPipeArgumentBlock& block) {
      std::vector<std::string> arguments;
      for (int i = 0; i < block.count; ++i) arguments.emplace_back(block.arguments[i]);
      received.push_back(arguments);
    }));
  }
  void TearDown() override {
    listener.Stop();
    LSetCurrentMainQueue(nullptr);
  }

  // Runs the launcher with args while the queue runs; its exit status, and
  // in *loaded the libraries the dynamic loader loaded into it.
  int RunLauncher(const std::vector<std::string>& args, std::string* loaded) {
    const std::string launcher = std::string(getenv("MOVRA_BINARY_DIR")) + "/app/main/movra";
    const std::string trace = home + "/loader";
    std::vector<std::string> words{launcher};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> settings{"LD_DEBUG=libs", "LD_DEBUG_OUTPUT=" + trace};
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    for (std::string& s : settings) envp.push_back(s.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = -1;
    EXPECT_TRUE(queue.RunUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60000));
    *loaded = movra_testing::ReadFile(trace + "." + std::to_string(pid));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string home;
  LPollMainQueue queue;
  LDebugRunLock lock;
  LMainWindowCommandListener listener;
  std::vector<std::vector<std::string>> received;
};

TEST_F(HandOffTest, ALaterStartHandsItsCommandLineOverWithoutTheProgramsLibraries) {
  std::string loaded;
  ASSERT_EQ(RunLauncher({"-record", "-format", "mp4"}, &loaded), 0);
  ASSERT_TRUE(queue.RunUntil([&] { return !received.empty(); }, 20000)) << "nothing was handed over";
  ASSERT_EQ(received.size(), 1u);
  ASSERT_EQ(received[0].size(), 4u);
  EXPECT_NE(received[0][0].find("/app/main/movra"), std::string::npos) << received[0][0];
  EXPECT_EQ(received[0][1], "-record");
  EXPECT_EQ(received[0][3], "mp4");
  ASSERT_NE(loaded.find("calling init"), std::string::npos) << "the loader's trace is empty";
  EXPECT_EQ(loaded.find("libQt6"), std::string::npos) << "the hand-over loaded the toolkit";
  EXPECT_EQ(loaded.find("movra-app"), std::string::npos) << "the hand-over started the program";
}

TEST_F(HandOffTest, AOneShotOptionRunsInItsOwnProcessWhileAnInstanceRuns) {
  std::string loaded;
  // The program itself runs the task (there is none by that name: 1); the
  // instance hears nothing.
  EXPECT_EQ(RunLauncher({"-exe", "no-such-task"}, &loaded), 1);
  queue.RunOnce(200);
  EXPECT_TRUE(received.empty());
  EXPECT_TRUE(MovraIsOneShotOption(2, std::vector<const char*>{"movra", "-crashhandler"}.data()));
  EXPECT_FALSE(MovraIsOneShotOption(2, std::vector<const char*>{"movra", "-record"}.data()));
  EXPECT_FALSE(MovraIsOneShotOption(2, std::vector<const char*>{"movra", "-exe"}.data()));
}

}  // namespace
