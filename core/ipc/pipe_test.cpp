// The command socket against senders written in Python (its socket module),
// and against our own sender.
#include "core/ipc/pipe.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/diagnostics/log.h"
#include "core/testing/test_support.h"
#include "core/threads/main_queue_poll.h"

extern char** environ;

namespace {

// A private runtime folder and data folder for the whole run.
const std::string& Root() {
  static std::string root = [] {
    const std::string folder = movra_testing::MakeRunFolder("movra-pipe-test");
    if (folder.empty()) return folder;
    const std::string runtime = folder + "/run";
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    return folder;
  }();
  return root;
}

struct Received {
  int count;
  std::vector<std::string> arguments;
};

class PipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Root().empty());
    queue_.MakeCurrent();
    LPipeName(server_.path, "Movra");
    ASSERT_NE(server_.path[0], 0);
    server_.timeoutMs = 1500;
    server_.handler = [this](const LPipeArgumentBlock& block) {
      EXPECT_TRUE(queue_.IsQueueThread());
      Received r{block.count, {}};
      for (int i = 0; i < block.count; i++) r.arguments.push_back(block.arguments[i]);
      received_.push_back(r);
    };
    ASSERT_TRUE(server_.Start());
    struct stat st;
    for (int i = 0; i < 2000 && stat(server_.path, &st) != 0; i++) usleep(10 * 1000);
    ASSERT_EQ(stat(server_.path, &st), 0);
  }

  void TearDown() override { LSetCurrentMainQueue(nullptr); }

  // connected: a file the sender makes once its connection is made.
  pid_t Send(const char* mode, std::string connected = "") {
    std::string script = std::string(getenv("MOVRA_SOURCE_DIR") ? getenv("MOVRA_SOURCE_DIR") : "../..") +
                         "/core/ipc/testdata/pipe_client.py";
    char python[] = "/usr/bin/python3";
    std::vector<char*> argv = {python, script.data(), server_.path, const_cast<char*>(mode)};
    if (!connected.empty()) argv.push_back(connected.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, python, nullptr, nullptr, argv.data(), environ), 0);
    return pid;
  }

  void WaitSenders(std::vector<pid_t>& pids) {
    for (pid_t pid : pids) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
  }

  std::string Log() {
    char path[260];
    LLogGetFile().GetFilePath(path, time(nullptr));
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  }

  LPollMainQueue queue_;
  LPipeListenerWithThreads<> server_;
  std::vector<Received> received_;
};

TEST_F(PipeTest, SocketIsPrivateAndNamedAfterTheInstance) {
  std::string runtime = getenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(std::string(server_.path), runtime + "/.spipe.Movra");
  struct stat st;
  ASSERT_EQ(stat(server_.path, &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  char daemon[260];
  LPipeName(daemon, "movrad");
  EXPECT_EQ(std::string(daemon), runtime + "/Shared/.spipe.movrad");
  ASSERT_EQ(stat((runtime + "/Shared").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // No instance under another name.
  int fd = 0;
  LPipeConnect(&fd, "NobodyRunsThis");
  EXPECT_EQ(fd, -1);
  const char* argv[] = {"/usr/bin/movra"};
  EXPECT_FALSE(LPipeSendArguments("NobodyRunsThis", 1, argv));
}

TEST_F(PipeTest, GoodMessagesAreDeliveredOnceAndBadOnesRefusedWithALogLine) {
  const char* good[] = {"valid", "one", "trickle"};
  const char* bad[] = {"short", "oversized", "unterminated", "count0", "count129", "negative", "silent"};
  std::string logBefore = Log();
  std::vector<pid_t> pids;
  // All at once: each connection has its own handler thread.
  for (const char* mode : bad) pids.push_back(Send(mode));
  for (const char* mode : good) pids.push_back(Send(mode));
  WaitSenders(pids);
  ASSERT_TRUE(queue_.RunUntil([&] { return received_.size() >= 3; }, 20000));
  // Let every handler finish; nothing more may arrive.
  for (int i = 0; i < 200 && server_.handlers.GetCount() > 0; i++) queue_.RunOnce(10);
  EXPECT_EQ(server_.handlers.GetCount(), 0u);
  queue_.RunPending();
  ASSERT_EQ(received_.size(), 3u);

  bool sawValid = false, sawOne = false, sawTrickle = false;
  for (const Received& r : received_) {
    if (r.count == 3) {
      sawValid = true;
      EXPECT_EQ(r.arguments, (std::vector<std::string>{"/usr/bin/movra", "--record", "h\xc3\xa9llo w\xc3\xb6rld"}));
    } else if (r.count == 1) {
      sawOne = true;
      EXPECT_EQ(r.arguments[0], "/usr/bin/movra");
    } else if (r.count == 2) {
      sawTrickle = true;
      EXPECT_EQ(r.arguments[1], "--trickled");
    }
  }
  EXPECT_TRUE(sawValid && sawOne && sawTrickle);

  std::string log = Log().substr(logBefore.size());
  EXPECT_EQ(Count(log, "Command socket:"), std::size(bad)) << log;
  EXPECT_EQ(Count(log, "closed before its message was complete"), 1u) << log;
  EXPECT_EQ(Count(log, "longer than 33284"), 1u) << log;
  EXPECT_EQ(Count(log, "malformed"), 4u) << log;
  EXPECT_EQ(Count(log, "too slow"), 1u) << log;
}

// A command line sent after another is handled after it, also when the
// first one's sender is slower to write it: "-stop" then "-exit" must not
// become "-exit" then "-stop". A connection that brings nothing (it stays
// silent past the receive timeout) holds up those after it only until then.
TEST_F(PipeTest, BlocksReachTheHandlerInTheOrderTheirConnectionsCame) {
  std::vector<pid_t> pids;
  // Each sender starts once the one before it has connected.
  for (const char* mode : {"slow", "silent", "valid", "one"}) {
    const std::string connected = Root() + "/connected-" + mode;
    pids.push_back(Send(mode, connected));
    for (int i = 0; i < 20000 && access(connected.c_str(), F_OK) != 0; i++) usleep(1000);
    ASSERT_EQ(access(connected.c_str(), F_OK), 0) << mode << " did not connect";
  }
  WaitSenders(pids);
  ASSERT_TRUE(queue_.RunUntil([&] { return received_.size() >= 3; }, 20000));
  ASSERT_EQ(received_.size(), 3u);
  EXPECT_EQ(received_[0].count, 2);  // the slow one's, 0.9 s in the writing
  EXPECT_EQ(received_[1].count, 3);
  EXPECT_EQ(received_[2].count, 1);
}

TEST_F(PipeTest, OurSenderReachesTheServerAndStoppingRemovesTheSocket) {
  std::vector<std::string> many;
  for (int i = 0; i < 140; i++) many.push_back("arg" + std::to_string(i));
  many[0] = "/usr/bin/movra";
  many[1] = std::string(300, 'a') + "\xc3\xa9";  // cut at 259 bytes
  many[2] = std::string(258, 'b') + "\xc3\xa9";  // the character does not fit: cut before it
  std::vector<const char*> argv;
  for (auto& s : many) argv.push_back(s.c_str());
  ASSERT_TRUE(LPipeSendArguments("Movra", static_cast<int>(argv.size()), argv.data()));
  ASSERT_TRUE(queue_.RunUntil([&] { return !received_.empty(); }, 20000));
  ASSERT_EQ(received_[0].count, 128);
  EXPECT_EQ(received_[0].arguments[1], std::string(259, 'a'));
  EXPECT_EQ(received_[0].arguments[2], std::string(258, 'b'));
  EXPECT_EQ(received_[0].arguments[127], "arg127");

  server_.StopAndWait();
  EXPECT_NE(access(server_.path, F_OK), 0);
  int fd = 0;
  LPipeConnect(&fd, "Movra");
  EXPECT_EQ(fd, -1);
}

TEST(PipeName, PathsThatDoNotFitAreRefused) {
  ASSERT_FALSE(Root().empty());
  std::string saved = getenv("XDG_RUNTIME_DIR");
  std::string deep = Root() + "/" + std::string(100, 'd');
  ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
  char path[260] = "x";
  LPipeName(path, "Movra");
  EXPECT_STREQ(path, "");
  // A folder others may write to is not used: the private fallback in the
  // user's cache folder is (this user's, 0700).
  std::string open = Root() + "/open";
  ASSERT_EQ(mkdir(open.c_str(), 0777), 0);
  chmod(open.c_str(), 0777);
  setenv("XDG_RUNTIME_DIR", open.c_str(), 1);
  setenv("XDG_CACHE_HOME", (Root() + "/cache").c_str(), 1);
  const std::string fallback = Root() + "/cache/movra-runtime";
  LPipeName(path, "Movra");
  EXPECT_EQ(std::string(path), fallback + "/.spipe.Movra");
  struct stat info;
  ASSERT_EQ(lstat(fallback.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, geteuid());
  // A fallback folder that others may enter is refused, not used.
  chmod(fallback.c_str(), 0755);
  LPipeName(path, "Movra");
  EXPECT_STREQ(path, "");
  chmod(fallback.c_str(), 0700);
  // So is a fallback in a cache folder that others may write to (they
  // could move the fallback away and put theirs in its place).
  chmod((Root() + "/cache").c_str(), 0777);
  LPipeName(path, "Movra");
  EXPECT_STREQ(path, "");
  chmod((Root() + "/cache").c_str(), 0700);
  unsetenv("XDG_CACHE_HOME");
  setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

// Without XDG_RUNTIME_DIR, another user who made the old fallback's name
// in the temporary folder first (movra-runtime-<uid>, open to all or his
// own) leaves the program its command socket: the fallback is in the
// user's cache folder, and a second start reaches the first.
TEST(PipeName, AFolderPlantedInTheTemporaryFolderDoesNotTakeTheSocket) {
  ASSERT_FALSE(Root().empty());
  const std::string saved = getenv("XDG_RUNTIME_DIR");
  const std::string planted = Root() + "/planted";
  ASSERT_EQ(mkdir(planted.c_str(), 0700), 0);
  const std::string taken = planted + "/movra-runtime-" + std::to_string(geteuid());
  ASSERT_EQ(mkdir(taken.c_str(), 0777), 0);
  ASSERT_EQ(chmod(taken.c_str(), 0777), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(taken.c_str(), 65534, 65534), 0);  // another user's, where we can
  }
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", planted.c_str(), 1);
  const std::string home = Root() + "/home-planted";
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  const char* savedHome = getenv("HOME");
  const std::string oldHome = savedHome ? savedHome : "";
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_CACHE_HOME");

  LPollMainQueue queue;
  queue.MakeCurrent();
  std::vector<std::string> received;
  {
    LPipeListenerWithThreads<> server;
    LPipeName(server.path, "Movra");
    // In $HOME/.cache, made for it and private.
    EXPECT_EQ(std::string(server.path), home + "/.cache/movra-runtime/.spipe.Movra");
    struct stat st;
    ASSERT_EQ(lstat((home + "/.cache/movra-runtime").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_NE(server.path[0], 0);
    server.handler = [&](const LPipeArgumentBlock& block) { received.emplace_back(block.arguments[1]); };
    ASSERT_TRUE(server.Start());
    for (int i = 0; i < 2000 && access(server.path, F_OK) != 0; i++) usleep(10 * 1000);
    const char* argv[] = {"/usr/bin/movra", "-exit"};
    EXPECT_TRUE(LPipeSendArguments("Movra", 2, argv));
    EXPECT_TRUE(queue.RunUntil([&] { return !received.empty(); }, 20000));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], "-exit");
    server.StopAndWait();
  }
  LSetCurrentMainQueue(nullptr);
  // Nothing went into the planted folder.
  EXPECT_EQ(rmdir(taken.c_str()), 0);
  setenv("HOME", oldHome.c_str(), 1);
  unsetenv("TMPDIR");
  setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

TEST(PipeBlock, Validity) {
  auto block = std::make_unique<LPipeArgumentBlock>();
  memset(block.get(), 'x', sizeof(*block));
  struct Case {
    int count;
    int terminatedSlots;
    bool valid;
  } cases[] = {{1, 1, true}, {128, 128, true}, {2, 1, false}, {0, 0, false}, {129, 128, false}, {-5, 1, false}};
  for (const Case& c : cases) {
    memset(block.get(), 'x', sizeof(*block));
    block->count = c.count;
    for (int i = 0; i < c.terminatedSlots; i++) block->arguments[i][259] = 0;
    EXPECT_EQ(LPipeIsBlockValid(*block), c.valid) << c.count;
  }
}

}  // namespace
