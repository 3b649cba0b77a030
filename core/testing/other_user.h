// Another member of a folder's group (a group folder without the sticky
// bit, a group-writable home): processes running as kOtherUser, in that
// group, that change names in the folder the way any member may, once or
// in a tight loop. Only root can start them; the tests skip otherwise.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "core/testing/planted_outputs.h"

namespace movra_testing {

// The group kOtherUser belongs to ("nogroup").
inline constexpr gid_t kOtherGroup = 65534;

// Gives folder to kOtherUser's group with mode (0770, 0775: writable by
// the group, no sticky bit). False when this process cannot (it is not
// root).
inline bool ShareWithOtherUsersGroup(const std::string& folder, mode_t mode) {
  return geteuid() == 0 && chown(folder.c_str(), uid_t(-1), kOtherGroup) == 0 && chmod(folder.c_str(), mode) == 0;
}

// Makes this (child) process kOtherUser in kOtherGroup only; it dies with
// its parent.
inline bool BecomeOtherUser() {
  return setgroups(0, nullptr) == 0 && setgid(kOtherGroup) == 0 && setuid(kOtherUser) == 0 &&
         prctl(PR_SET_PDEATHSIG, SIGKILL) == 0;
}

// Runs what in a child process as kOtherUser. True when the child became
// that user and what returned true.
inline bool RunAsOtherUser(const std::function<bool()>& what) {
  const pid_t child = fork();
  if (child == 0) _exit(BecomeOtherUser() && what() ? 0 : 1);
  int status = -1;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// kOtherUser in a tight loop, from construction to destruction: reads the
// folder again and again and exchanges the name theirs (a file of theirs
// in it) with every name there that contains marker, 64 times in a row
// while that name is there (renameat2 with RENAME_EXCHANGE), so that their
// file holds the other name about half of the time. The child calls
// nothing but the system (it is forked from a process that may run
// threads). Between two rounds of a test the loop stops for a moment
// (Settle), while the test puts the folder back in order.
class NameSwapper {
 public:
  NameSwapper(const std::string& folder, const std::string& theirs, const std::string& marker) {
    void* shared = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return;
    m_shared = new (shared) Shared();
    m_child = fork();
    if (m_child == 0) {
      if (!BecomeOtherUser()) _exit(1);
      Swap(folder.c_str(), theirs.c_str(), marker.c_str());
    }
  }
  ~NameSwapper() {
    Stop();
    if (m_shared) munmap(m_shared, sizeof(Shared));
  }
  NameSwapper(const NameSwapper&) = delete;
  NameSwapper& operator=(const NameSwapper&) = delete;

  // Whether it runs as kOtherUser and is looking at the folder (waits a
  // few seconds for that).
  bool IsRunning() const {
    for (int i = 0; m_shared && m_child > 0 && i < 2000; i++) {
      if (m_shared->started) return true;
      usleep(5000);
    }
    return false;
  }
  // The exchanges that found both names so far.
  long GetExchanges() const { return m_shared ? m_shared->exchanges.load() : 0; }
  // Stops the loop (between two system calls), runs what, and lets the
  // loop go on.
  void Settle(const std::function<void()>& what) {
    int status = 0;
    const bool stopped = m_child > 0 && kill(m_child, SIGSTOP) == 0 && waitpid(m_child, &status, WUNTRACED) == m_child;
    what();
    if (stopped) kill(m_child, SIGCONT);
  }
  // Ends the loop (between two system calls).
  void Stop() {
    if (m_child <= 0) return;
    kill(m_child, SIGKILL);
    int status = 0;
    waitpid(m_child, &status, 0);
    m_child = -1;
  }

 private:
  struct Shared {
    std::atomic<bool> started{false};
    std::atomic<long> exchanges{0};
  };
  struct Entry {  // linux_dirent64
    uint64_t inode;
    int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
  };

  [[noreturn]] void Swap(const char* folder, const char* theirs, const char* marker) {
    const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir == -1) _exit(1);
    m_shared->started = true;
    alignas(8) static char listing[16384];
    for (;;) {
      lseek(dir, 0, SEEK_SET);
      long n;
      while ((n = syscall(SYS_getdents64, dir, listing, sizeof listing)) > 0) {
        for (long at = 0; at < n;) {
          const char* entry = listing + at;
          at += reinterpret_cast<const Entry*>(entry)->length;
          const char* name = entry + offsetof(Entry, name);
          if (!strstr(name, marker)) continue;
          for (int k = 0; k < 64; k++) {
            if (syscall(SYS_renameat2, dir, theirs, dir, name, RENAME_EXCHANGE) != 0) break;
            m_shared->exchanges++;
          }
        }
      }
    }
  }

  Shared* m_shared = nullptr;
  pid_t m_child = -1;
};

// Puts the file open at fd back at the name theirs in folder, from the name
// that holds it now (while a NameSwapper settles): the two names are
// exchanged, or the file is renamed when theirs is free. Then removes every
// name in folder that contains marker and holds a regular file of this
// user's (what a round of the test left). False when the file has no name
// in folder.
inline bool PutBackAndTidy(const std::string& folder, const std::string& theirs, int fd, const std::string& marker) {
  struct stat file;
  if (fstat(fd, &file) != 0) return false;
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = dir == -1 ? nullptr : fdopendir(dir);
  if (!listing) {
    if (dir != -1) close(dir);
    return false;
  }
  bool found = false;
  while (const dirent* e = readdir(listing)) {
    struct stat info;
    if (found || fstatat(dir, e->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (info.st_dev != file.st_dev || info.st_ino != file.st_ino) continue;
    found = theirs == e->d_name || renameat2(dir, e->d_name, dir, theirs.c_str(), RENAME_EXCHANGE) == 0 ||
            renameat(dir, e->d_name, dir, theirs.c_str()) == 0;
  }
  rewinddir(listing);
  std::vector<std::string> marked;
  while (const dirent* e = readdir(listing)) {
    struct stat info;
    if (strstr(e->d_name, marker.c_str()) && fstatat(dir, e->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode) && info.st_uid == geteuid())
      marked.push_back(e->d_name);
  }
  for (const std::string& name : marked) unlinkat(dir, name.c_str(), 0);
  closedir(listing);
  return found;
}

// The end of a round of a test in which the user's file open at original,
// named name in folder, was to be replaced (replaced: the call said it was)
// while a NameSwapper swapped their file (open at theirs) with the names
// containing marker: with the swapper stopped, their file still has a name
// and so does the user's unless it was replaced; then their file gets its
// name back, what the round left is removed and the folder is as before.
inline void SettleRound(NameSwapper& swapper, const std::string& folder, int theirs, const std::string& marker,
                        int original, bool replaced, const std::string& name) {
  swapper.Settle([&] {
    struct stat info;
    ASSERT_EQ(fstat(theirs, &info), 0);
    ASSERT_EQ(info.st_nlink, 1u) << "their file was removed";
    ASSERT_EQ(fstat(original, &info), 0);
    EXPECT_TRUE(replaced || info.st_nlink == 1) << "the user's file was lost";
    EXPECT_TRUE(PutBackAndTidy(folder, "theirs", theirs, marker));
    EXPECT_EQ(unlink(name.c_str()), 0);
  });
}

}  // namespace movra_testing
