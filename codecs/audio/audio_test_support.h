// The fixture of the audio file tests: a private folder for the files a
// test writes.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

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

// Interleaved frames of one sine per channel (300 Hz, then 200 Hz higher per
// channel) at 0.4 of full scale.
inline std::vector<float> MakeTones(int frames, int channels, int rate) {
  std::vector<float> v(size_t(frames) * size_t(channels));
  for (int f = 0; f < frames; f++)
    for (int c = 0; c < channels; c++)
      v[size_t(f) * size_t(channels) + size_t(c)] = float(0.4 * std::sin(2 * M_PI * (300 + 200 * c) * f / rate));
  return v;
}
