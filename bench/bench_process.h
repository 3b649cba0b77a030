// Child processes of a benchmark: starting one, waiting for it, reading
// what a command prints, and the monotonic clock the benches time them by.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace movra_bench {

inline double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// folder: the child's working folder (null: ours); quiet: its standard
// output goes to /dev/null.
inline pid_t Spawn(const std::vector<std::string>& args, const char* folder = nullptr, bool quiet = false) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (folder && chdir(folder) != 0) _exit(127);
    if (quiet) {
      const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (null >= 0) dup2(null, 1);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

inline int Run(const std::vector<std::string>& args) {
  int status = 0;
  const pid_t pid = Spawn(args);
  waitpid(pid, &status, 0);
  return status;
}

// What command prints on its standard output.
inline std::string ReadCommand(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

}  // namespace movra_bench
