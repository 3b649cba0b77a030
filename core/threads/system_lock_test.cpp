#include "core/threads/system_lock.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/testing/test_support.h"

namespace {

class SystemLock : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = movra_testing::MakeTempFolder("system-lock");
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  }
  void TearDown() override { movra_testing::RemoveTree(folder); }

  // A child process that takes the lock, says so through a pipe and then
  // sleeps until it is killed.
  pid_t HoldInChild(const char* name) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
      LSystemLockMutex mutex;
      if (!mutex.Open(name) || mutex.LockForever() != 0) _exit(1);
      (void)!write(fds[1], "L", 1);
      for (;;) pause();
    }
    char c = 0;
    close(fds[1]);
    EXPECT_EQ(read(fds[0], &c, 1), 1);
    close(fds[0]);
    return pid;
  }

  std::string folder;
};

TEST_F(SystemLock, ExcludesOtherProcessesAndADeadHolderFreesIt) {
  LSystemLockMutex mutex;
  ASSERT_TRUE(mutex.Open("shared/name with spaces"));
  EXPECT_EQ(LSystemLockMutex::GetLockPath("shared/name with spaces"),
            folder + "/K7XTEAM042.kov-shared_name_with_spaces.lock");
  pid_t holder = HoldInChild("shared/name with spaces");
  EXPECT_FALSE(mutex.Lock(0));
  EXPECT_FALSE(mutex.Lock(25));
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_TRUE(mutex.Lock(0));
  mutex.Unlock();
}

TEST_F(SystemLock, AScopeEndsUnlockedWhenItsJobStopsAndReleasesWhatItTook) {
  pid_t holder = HoldInChild("job");
  struct StopAfterOne : LProcessInterfaceVoid {
    int asked = 0;
    bool IsToStop() override { return ++asked >= 1; }
  } job;
  {
    LSystemLockMutexScope scope(job, "job");
    EXPECT_FALSE(scope.IsLocked());
  }
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  LProcessInterfaceVoid forever;
  {
    LSystemLockMutexScope scope(forever, "job");
    EXPECT_TRUE(scope.IsLocked());
    pid_t pid = fork();
    if (pid == 0) {
      LSystemLockMutex other;
      _exit(other.Open("job") && !other.Lock(0) ? 0 : 1);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a second process took a held lock";
  }
  LSystemLockMutex after;
  ASSERT_TRUE(after.Open("job"));
  EXPECT_TRUE(after.Lock(0));
}

// Without XDG_RUNTIME_DIR the lock lives in the user's private run-time
// folder (in its cache folder): a lock file of the same name that another
// user holds in the shared temporary folder does not block it, and a
// process of the same user still waits for the holder.
TEST_F(SystemLock, AnotherUsersLockFileInTheTemporaryFolderDoesNotBlock) {
  unsetenv("XDG_RUNTIME_DIR");
  const std::string cache = folder + "/cache";
  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  const std::string name = "install-" + std::to_string(getpid());
  const std::string shared = "/tmp/K7XTEAM042.kov-" + name + ".lock";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t other = fork();
  if (other == 0) {
    // Another user where the test may become one; the file is his.
    if (geteuid() == 0 && setresgid(65534, 65534, 65534) != 0) _exit(1);
    if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) _exit(1);
    const int fd = open(shared.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    (void)!write(ready[1], "L", 1);
    for (;;) pause();
  }
  close(ready[1]);
  // The holder ends with the test, whichever way it ends.
  struct EndHolder {
    pid_t pid;
    std::string file;
    ~EndHolder() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      unlink(file.c_str());
    }
  } end{other, shared};
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);

  EXPECT_EQ(LSystemLockMutex::GetLockPath(name.c_str()), cache + "/movra-runtime/K7XTEAM042.kov-" + name + ".lock");
  {
    LSystemLockMutex mutex;
    ASSERT_TRUE(mutex.Open(name.c_str()));
    EXPECT_TRUE(mutex.Lock(0));
    struct stat st;
    ASSERT_EQ(lstat((cache + "/movra-runtime").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Our own second process is still kept out.
    pid_t pid = fork();
    if (pid == 0) {
      LSystemLockMutex second;
      _exit(second.Open(name.c_str()) && !second.Lock(0) ? 0 : 1);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a second process took a held lock";
  }
  unsetenv("XDG_CACHE_HOME");
}

TEST(LockObjectShared, AnExclusiveLockerWaitsForEverySharedHolder) {
  LLockObjectShared lock;
  lock.LockShared();
  lock.LockShared();
  std::atomic<bool> got{false};
  std::thread writer([&] {
    lock.LockExclusive();
    got = true;
    EXPECT_EQ(lock.GetSharedCount(), 0);
    lock.Unlock();
  });
  lock.UnlockShared();
  EXPECT_FALSE(got.load());  // one shared holder is left
  lock.UnlockShared();
  writer.join();
  EXPECT_TRUE(got.load());
  // The only shared holder upgrades at once, and can go back.
  lock.LockShared();
  lock.UpgradeLock();
  EXPECT_EQ(lock.GetSharedCount(), 0);
  lock.DowngradeLock();
  EXPECT_EQ(lock.GetSharedCount(), 1);
  lock.UnlockShared();
}

}  // namespace
