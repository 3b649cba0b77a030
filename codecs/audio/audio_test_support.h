// The fixture of the audio file tests: a private folder for the files a
// test writes.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "core/testing/test_support.h"

class AudioFileTest : public ::testing::Test {
protected:
  void SetUp() override { m_folder = movra_testing::MakeRunFolder("movra-audio"); }
  std::string Path(const std::string& name) const { return m_folder + "/" + name; }
  std::string m_folder;
};

// Runs body in a child process whose files cannot grow beyond bytes (a disk
// that fills up): 0 when body answered true, else non-zero.
inline int RunWithFileSizeLimit(rlim_t bytes, const std::function<bool()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(body() ? 0 : 1);
  }
  int status = -1;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
