/*
 * Checks the recursive mutex, the timed file lock and the System V semaphore against real
 * contenders. The mutex is contended from a second thread, the file lock through a second open of
 * the same file or from a forked child, and the semaphore from a forked child. The file-lock tests
 * share a fixture that creates a temporary file before each test and unlinks it afterwards.
 */
#include "core/threads/lock_object.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/threads/flock_timed.h"
#include "core/threads/signal_object.h"
#include "core/threads/system_semaphore.h"

TEST(LockObject, IsRecursiveAndExcludesOtherThreads) {
  LLockObject lock;
  lock.Lock();
  lock.Lock();
  std::atomic<bool> otherGotIt{false};
  std::thread other([&] {
    if (lock.TryLock()) {
      otherGotIt = true;
      lock.Unlock();
    }
  });
  other.join();
  EXPECT_FALSE(otherGotIt);
  // Two Lock calls need two Unlock calls. With one missing, the scope in the next thread would
  // block and again.join() would hang.
  lock.Unlock();
  lock.Unlock();
  std::thread again([&] {
    LLockObjectScope scope(lock);
    otherGotIt = true;
  });
  again.join();
  EXPECT_TRUE(otherGotIt);
}

class FlockTimed : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/movra-flock-XXXXXX";
    int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    // Only the path is kept. Each test opens the file itself, because an flock lock belongs to the
    // open file description: two opens contend even within one process.
    close(fd);
    m_path = pattern;
  }
  void TearDown() override { unlink(m_path.c_str()); }
  std::string m_path;
};

TEST_F(FlockTimed, TakesAFreeLock) {
  int fd = open(m_path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(flocktimed(fd, LOCK_EX | LOCK_NB, 500), 0);
  close(fd);
}

TEST_F(FlockTimed, FailsWhileAnotherOpenFileHoldsIt) {
  int holder = open(m_path.c_str(), O_RDWR | O_CLOEXEC);
  int other = open(m_path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  for (unsigned ms : {0u, 100u, 500u}) {
    // Cleared in each round so that the value left by the round before cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(flocktimed(other, LOCK_SH | LOCK_NB, ms), -1) << ms;
    EXPECT_EQ(errno, EWOULDBLOCK) << ms;
  }
  flock(holder, LOCK_UN);
  EXPECT_EQ(flocktimed(other, LOCK_SH | LOCK_NB, 100), 0);
  close(holder);
  close(other);
}

TEST_F(FlockTimed, SucceedsWhenTheHolderLetsGoDuringTheWait) {
  int holder = open(m_path.c_str(), O_RDWR | O_CLOEXEC);
  int other = open(m_path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  std::thread release([&] {
    usleep(30000);
    flock(holder, LOCK_UN);
  });
  // Attempts keep coming for about 10 s: the release lands among them.
  EXPECT_EQ(flocktimed(other, LOCK_EX | LOCK_NB, 10000), 0);
  release.join();
  close(holder);
  close(other);
}

// Without limit means waiting until the release, however late it comes, and
// taking the lock as soon as it is free.
TEST_F(FlockTimed, WithoutLimitTakesTheLockWhenItIsReleased) {
  int holder = open(m_path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child must open the file anew. The inherited holder descriptor shares the parent's open
    // file description, so locking through that one would succeed at once.
    int fd = open(m_path.c_str(), O_RDWR | O_CLOEXEC);
    // The result travels as the exit status; _exit leaves without running the exit handlers copied
    // from the test process.
    _exit(flocktimed(fd, LOCK_EX | LOCK_NB, LWaitForever) == 0 ? 0 : 1);
  }
  usleep(50000);
  int status = 0;
  // With WNOHANG, 0 means that the child is still running, so it has not obtained the lock yet.
  EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "it did not wait for the holder";
  flock(holder, LOCK_UN);
  // The child must end soon after the release (the bound is only there so
  // that a failure does not hang the test).
  pid_t ended = 0;
  // 3000 rounds of 10 ms give the 30 s bound.
  for (int i = 0; i < 3000 && ended == 0; i++) {
    ended = waitpid(child, &status, WNOHANG);
    if (ended == 0) usleep(10000);
  }
  if (ended == 0) {
    kill(child, SIGKILL);
    // Reaps the killed child so that it does not stay behind as a zombie.
    waitpid(child, &status, 0);
    ADD_FAILURE() << "still waiting 30 s after the release";
  } else {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  close(holder);
}

TEST_F(FlockTimed, InvalidDescriptorFailsAtOnce) {
  errno = 0;
  EXPECT_EQ(flocktimed(-1, LOCK_EX | LOCK_NB, LWaitForever), -1);  // would run for weeks if it paused
  EXPECT_EQ(errno, EBADF);
}

TEST(SystemSemaphore, NoSemaphoreDoesNothing) {
  LSystemSemaphore none;
  // A default-constructed semaphore counts as success for both calls, so callers need no special
  // case for it.
  EXPECT_TRUE(LSystemSemaphoreLock(none));
  EXPECT_TRUE(LSystemSemaphoreUnlock(none));
}

TEST(SystemSemaphore, LockBlocksUntilUnlockAndUndoesAtProcessEnd) {
  LSystemSemaphore semaphore;
  if (!LSystemSemaphoreOpen(semaphore, 0, 1)) GTEST_SKIP() << "System V semaphores are not available";
  EXPECT_EQ(LSystemSemaphoreGetValue(semaphore), 1);
  ASSERT_TRUE(LSystemSemaphoreLock(semaphore));
  EXPECT_EQ(LSystemSemaphoreGetValue(semaphore), 0);

  // A second process blocks until the unit comes back.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    LSystemSemaphoreLock(semaphore);
    _exit(7);  // exits holding the unit: SEM_UNDO gives it back
  }
  int status = 0;
  usleep(50000);
  EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "the child did not wait for the semaphore";
  ASSERT_TRUE(LSystemSemaphoreUnlock(semaphore));
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  // The value goes 1, 0 with the parent's lock, 1 with its unlock, 0 with the child's lock, and
  // back to 1 when the child's end undoes that lock.
  EXPECT_EQ(LSystemSemaphoreGetValue(semaphore), 1);
  LSystemSemaphoreRemove(semaphore);
  EXPECT_EQ(semaphore.id, -1);
}
