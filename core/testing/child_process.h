// Tests that run our programs and the system's as children: a child with its
// standard output on a pipe, its "ready" line, its exit status, and polling
// until a condition holds. The limits are guards against a hang, never
// measured times.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace movra_testing {

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { Stop(); }

  // Starts args[0] (a path) with the arguments; its standard output goes
  // to a pipe this object reads.
  bool Start(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(fds[1]);
    out = fds[0];
    return pid > 0;
  }

  // Waits (at most 30 s) for the line "ready" on the child's output.
  bool WaitReady() {
    std::string text;
    pollfd p{out, POLLIN, 0};
    while (text.find("ready\n") == std::string::npos && poll(&p, 1, 30000) == 1) {
      char buffer[256];
      ssize_t n = read(out, buffer, sizeof(buffer));
      if (n <= 0) return false;
      text.append(buffer, static_cast<size_t>(n));
    }
    return text.find("ready\n") != std::string::npos;
  }

  // The exit status once the child ended by itself; -1 when it did not
  // within the limit.
  int Wait(int seconds) {
    for (int i = 0; i < seconds * 50; i++) {
      int status = 0;
      if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        CloseOutput();
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

  // Ends the child (SIGTERM) and answers its exit status (-1 when there was
  // none to end or it did not exit normally).
  int Stop() {
    int result = -1;
    if (pid > 0) {
      kill(pid, SIGTERM);
      int status = 0;
      waitpid(pid, &status, 0);
      result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    CloseOutput();
    pid = -1;
    return result;
  }

  pid_t pid = -1;
  int out = -1;

 private:
  void CloseOutput() {
    if (out >= 0) close(out);
    out = -1;
  }
};

// Polls every 50 ms until done() holds; false when the limit passes first.
template <typename F>
bool Eventually(F done, int seconds = 30) {
  for (int i = 0; i < seconds * 20; i++) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// Runs work in a forked child of the test program and answers the text it
// returned; a child that gave no answer within seconds is killed, and the
// answer then says so ("no answer within N s"): a call that would wait for
// ever fails the test instead of hanging it. work runs in the child only
// (what it changes stays there).
inline std::string AnswerInChild(int seconds, const std::function<std::string()>& work) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    const std::string answer = work();
    size_t done = 0;
    while (done < answer.size()) {
      const ssize_t n = write(fds[1], answer.data() + done, answer.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    _exit(0);
  }
  close(fds[1]);
  if (child < 0) {
    close(fds[0]);
    return "no child";
  }
  std::string answer;
  bool ended = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!ended) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, int(left.count())) == 0) break;
    char buffer[4096];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ended = true;
    else answer.append(buffer, size_t(n));
  }
  close(fds[0]);
  if (!ended) kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  return ended ? answer : "no answer within " + std::to_string(seconds) + " s";
}

}  // namespace movra_testing
