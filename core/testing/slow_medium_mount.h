// A slow medium as a real file system, for tests of the real program: a
// FUSE mount (core/testing/slow_medium_fs.py, a small file system in Python
// run by Debian's python3 with its fusepy module) that serves one file at a
// chosen rate, a little at a time, as a USB stick or a network share does.
// Unlike core/testing/slow_medium.h, which slows one test program's own
// reads, every process reads the mount the same way. Mounting needs
// /dev/fuse and root (the tests run as root here and in CI): a mount that
// cannot be made is a failure with its reason, never a skip.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/testing/test_support.h"

namespace movra_testing {

class LSlowMediumMount {
 public:
  LSlowMediumMount() = default;
  LSlowMediumMount(const LSlowMediumMount&) = delete;
  LSlowMediumMount& operator=(const LSlowMediumMount&) = delete;
  ~LSlowMediumMount() { Unmount(); }

  // Serves the file backing in folder (made when missing) at bytesPerSecond.
  // False with *why when the mount did not come up.
  bool Mount(const std::string& backing, const std::string& folder, double bytesPerSecond, std::string* why) {
    Unmount();
    mkdir(folder.c_str(), 0755);
    const char* source = getenv("MOVRA_SOURCE_DIR");
    const std::string script = std::string(source ? source : ".") + "/core/testing/slow_medium_fs.py";
    m_log = folder + ".log";
    const std::string& log = m_log;
    const std::vector<std::string> args{
        "/usr/bin/python3", script, backing, folder, "--rate", std::to_string(bytesPerSecond)};
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return Fail(why, "no pipe");
    m_pid = fork();
    if (m_pid == 0) {
      dup2(fds[1], 1);
      const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err != -1) dup2(err, 2);
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(fds[1]);
    if (m_pid < 0) {
      close(fds[0]);
      return Fail(why, "no child");
    }
    m_folder = folder;
    std::string said;
    pollfd p{fds[0], POLLIN, 0};
    while (said.find("mounted\n") == std::string::npos && poll(&p, 1, 20000) == 1) {
      char buffer[256];
      const ssize_t n = read(fds[0], buffer, sizeof(buffer));
      if (n <= 0) break;
      said.append(buffer, size_t(n));
    }
    close(fds[0]);
    if (said.find("mounted\n") == std::string::npos) {
      Unmount();
      return Fail(why, "the slow medium could not be mounted at " + folder + ": " + ReadFile(log));
    }
    const size_t slash = backing.find_last_of('/');
    m_path = folder + "/" + (slash == std::string::npos ? backing : backing.substr(slash + 1));
    return true;
  }

  // The served file's path in the mount.
  const std::string& GetPath() const { return m_path; }

  // Whether a read of the file reached the medium within limit seconds.
  bool WaitForRead(double limit) const {
    const double end = SteadySeconds() + limit;
    while (ReadFile(m_log).find("read ") == std::string::npos) {
      if (SteadySeconds() > end) return false;
      usleep(50000);
    }
    return true;
  }

  // Takes the medium away: the server is killed (the kernel then fails the
  // reads still waiting on it) and the mount detached.
  void Unmount() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
      m_pid = -1;
    }
    if (!m_folder.empty()) umount2(m_folder.c_str(), MNT_DETACH);
    m_folder.clear();
    m_path.clear();
  }

 private:
  static bool Fail(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
  }

  pid_t m_pid = -1;
  std::string m_folder;
  std::string m_path;
  std::string m_log;
};

// A movie of 20,000 small pictures whose index (about 80 KB) stands at its
// end: read from a slow medium its opening takes minutes. False with *why
// when ffmpeg could not make it.
inline bool MakeSlowToOpenMovie(const std::string& path, std::string* why) {
  int status = 0;
  const std::string out = ReadCommand(
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=red:s=16x16 -r 1000 -t 20 -g 20000 "
      "-c:v mpeg4 -f mp4 '" +
          path + "' 2>&1",
      &status);
  if (why) *why = out;
  return status == 0;
}

}  // namespace movra_testing
