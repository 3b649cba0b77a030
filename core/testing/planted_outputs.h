// What another user of a shared folder can put at the name of an output
// before the program writes it: a named pipe with its reader waiting at the
// other end, or a regular file of that user (and, for a table of cases, a
// pipe without a reader and a symbolic link too). The writers' tests plant
// one and check that nothing of the output reaches it.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/testing/test_support.h"

namespace movra_testing {

// The user a planted file belongs to ("nobody").
inline constexpr uid_t kOtherUser = 65534;

// A named pipe at a name with another user at its read end, who reads
// whatever a writer puts into it (so that a writer never waits for room in
// the pipe) until Received() is asked.
class PlantedPipe {
 public:
  explicit PlantedPipe(const std::string& path) : m_path(path) {
    EXPECT_EQ(mkfifo(path.c_str(), 0666), 0) << path;
    m_reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_NE(m_reader, -1) << path;
    if (m_reader != -1)
      m_thread = std::thread([this] {
        // A HangGuard's alarm is for the test's thread.
        sigset_t alarm;
        sigemptyset(&alarm);
        sigaddset(&alarm, SIGALRM);
        pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
        Read();
      });
  }
  ~PlantedPipe() {
    (void)Received();
    if (m_reader != -1) close(m_reader);
  }
  PlantedPipe(const PlantedPipe&) = delete;
  PlantedPipe& operator=(const PlantedPipe&) = delete;

  // Everything that reached the reader.
  std::string Received() {
    if (m_thread.joinable()) {
      m_stop = true;
      m_thread.join();
    }
    return m_got;
  }
  // The pipe is still what the name holds.
  bool IsAtItsName() const {
    struct stat info;
    return lstat(m_path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
  }

 private:
  void Read() {
    char chunk[65536];
    for (;;) {
      const bool last = m_stop;  // one more read after the stop was asked
      struct pollfd ready = {m_reader, POLLIN, 0};
      if (poll(&ready, 1, last ? 0 : 20) > 0) {
        ssize_t n;
        while ((n = read(m_reader, chunk, sizeof chunk)) > 0) m_got.append(chunk, size_t(n));
      }
      if (last) return;
    }
  }

  std::string m_path, m_got;
  int m_reader = -1;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Makes path a regular file of kOtherUser holding content, writable by
// everybody (so that only an explicit check of its owner keeps a writer
// out). False when this process cannot give a file away (it is not root).
inline bool PlantOtherUsersFile(const std::string& path, const std::string& content) {
  if (geteuid() != 0) return false;
  WriteFile(path, content);
  return chmod(path.c_str(), 0666) == 0 && chown(path.c_str(), kOtherUser, kOtherUser) == 0;
}

// The other user's file is still theirs, a regular file, byte for byte as
// planted.
inline bool IsOtherUsersFileUntouched(const std::string& path, const std::string& content) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == kOtherUser &&
         ReadFile(path) == content;
}

// What another user can put at a name, for a table of cases.
enum PlantedKind { kPlantedPipeWithReader, kPlantedPipe, kPlantedLink, kPlantedOtherUsersFile };

inline const char* PlantedKindName(PlantedKind kind) {
  switch (kind) {
    case kPlantedPipeWithReader:
      return "PipeWithReader";
    case kPlantedPipe:
      return "Pipe";
    case kPlantedLink:
      return "Link";
    case kPlantedOtherUsersFile:
      return "OtherUsersFile";
  }
  return "";
}

// One of those at path, kOtherUser's: a named pipe with a reader (a
// PlantedPipe) or without one, a symbolic link to victim (a file of the
// test's own user, written here), or a regular file of that user's.
class PlantedObject {
 public:
  static constexpr const char* kText = "the other user's own text\n";

  PlantedObject(PlantedKind kind, const std::string& path, const std::string& victim)
      : m_kind(kind), m_path(path), m_victim(victim) {
    switch (kind) {
      case kPlantedPipeWithReader:
        m_pipe = std::make_unique<PlantedPipe>(path);
        break;
      case kPlantedPipe:
        EXPECT_EQ(mkfifo(path.c_str(), 0666), 0) << path;
        break;
      case kPlantedLink:
        WriteFile(victim, kText);
        EXPECT_EQ(symlink(victim.c_str(), path.c_str()), 0) << path;
        break;
      case kPlantedOtherUsersFile:
        m_planted = PlantOtherUsersFile(path, kText);
        return;
    }
    m_planted = geteuid() == 0 && lchown(path.c_str(), kOtherUser, kOtherUser) == 0;
  }
  PlantedObject(const PlantedObject&) = delete;
  PlantedObject& operator=(const PlantedObject&) = delete;

  // False when this process cannot give a file to another user (it is not
  // root).
  bool IsPlanted() const { return m_planted; }

  // Still at its name, kOtherUser's, as it was planted: nothing reached the
  // pipe's reader, the link names the victim, whose text is as written.
  void ExpectUntouched() {
    SCOPED_TRACE(m_path);
    struct stat info;
    ASSERT_EQ(lstat(m_path.c_str(), &info), 0) << "what was planted is gone";
    EXPECT_EQ(info.st_uid, kOtherUser);
    switch (m_kind) {
      case kPlantedPipeWithReader:
        EXPECT_EQ(m_pipe->Received(), "");
        EXPECT_TRUE(m_pipe->IsAtItsName());
        break;
      case kPlantedPipe:
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
        break;
      case kPlantedLink: {
        EXPECT_TRUE(S_ISLNK(info.st_mode));
        char target[4096] = {};
        EXPECT_EQ(readlink(m_path.c_str(), target, sizeof target - 1), ssize_t(m_victim.size()));
        EXPECT_EQ(std::string(target), m_victim);
        EXPECT_EQ(ReadFile(m_victim), kText);
        break;
      }
      case kPlantedOtherUsersFile:
        EXPECT_TRUE(IsOtherUsersFileUntouched(m_path, kText));
        break;
    }
  }

 private:
  PlantedKind m_kind;
  std::string m_path, m_victim;
  std::unique_ptr<PlantedPipe> m_pipe;
  bool m_planted = false;
};

// While it lives, a call of the test's main thread that would wait forever
// (an open of a named pipe that nobody reads) is interrupted after some
// seconds and fails with EINTR: the test then fails instead of hanging.
class HangGuard {
 public:
  explicit HangGuard(unsigned seconds = 20) {
    struct sigaction interrupt = {};
    interrupt.sa_handler = [](int) {};
    sigemptyset(&interrupt.sa_mask);
    interrupt.sa_flags = 0;  // no SA_RESTART: the waiting call returns
    sigaction(SIGALRM, &interrupt, &m_previous);
    alarm(seconds);
  }
  ~HangGuard() {
    alarm(0);
    sigaction(SIGALRM, &m_previous, nullptr);
  }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

 private:
  struct sigaction m_previous = {};
};

// What another user can put at the name of a file the user opens, for a
// table of cases: a named pipe without a writer and a link to /dev/zero,
// each with what the texts of a refusal say it is.
struct PlantedInput {
  const char* what;
  bool (*plant)(const std::string& path);
  const char* reason;
};
inline std::vector<PlantedInput> PlantedInputs() {
  return {{"named pipe without a writer", [](const std::string& p) { return mkfifo(p.c_str(), 0666) == 0; },
           "it is a named pipe"},
          {"link to /dev/zero", [](const std::string& p) { return symlink("/dev/zero", p.c_str()) == 0; },
           "it is a device"}};
}

}  // namespace movra_testing
