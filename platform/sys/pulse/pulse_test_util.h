// Test helpers: tone measurement and the server's own command-line tools.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

#include "core/testing/test_support.h"

// The frequency of a steady tone: the median of the periods between its
// interpolated rising zero crossings, so that a short gap or glitch does not
// move it; 0 when fewer than three crossings are found.
inline double LTestToneFrequency(const std::vector<float>& samples, int channels, int channel, int rate) {
  std::vector<double> periods;
  double previous = -1;
  size_t frames = samples.size() / channels;
  for (size_t f = 1; f < frames; f++) {
    float a = samples[(f - 1) * channels + channel], b = samples[f * channels + channel];
    if (a < 0 && b >= 0) {
      double at = (f - 1) + (-a) / (b - a);
      if (previous >= 0) periods.push_back(at - previous);
      previous = at;
    }
  }
  if (periods.size() < 2) return 0;
  std::sort(periods.begin(), periods.end());
  // The mean of the middle half.
  size_t from = periods.size() / 4, to = periods.size() - periods.size() / 4;
  double sum = 0;
  for (size_t i = from; i < to; i++) sum += periods[i];
  return rate / (sum / (to - from));
}

inline double LTestRms(const std::vector<float>& samples, int channels, int channel) {
  size_t frames = samples.size() / channels;
  if (!frames) return 0;
  double sum = 0;
  for (size_t f = 0; f < frames; f++) sum += double(samples[f * channels + channel]) * samples[f * channels + channel];
  return std::sqrt(sum / frames);
}

inline std::string LTestRunCommand(const std::string& command) { return movra_testing::ReadCommand(command); }

// Records seconds of float32 frames at 48000 Hz from a source with parec
// (started in the background; Wait collects it).
class LTestParec {
public:
  LTestParec(const char* source, double seconds, int channels = 2) : m_channels(channels) {
    char path[] = "/tmp/movra-parec-XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    m_path = path;
    // head ends the recording after the bytes wanted (parec may hold back
    // what it has when killed by a timer); the outer timeout is a guard only.
    long bytes = static_cast<long>(seconds * 48000) * channels * 4;
    std::string command = "timeout 20 sh -c 'parec -d " + std::string(source) +
                          " --format=float32le --rate=48000 --channels=" + std::to_string(channels) +
                          " --raw --latency-msec=20 2>/dev/null | head -c " + std::to_string(bytes) + " > " + m_path +
                          "'";
    m_pipe = popen(command.c_str(), "r");
  }
  ~LTestParec() {
    if (m_pipe) pclose(m_pipe);
    unlink(m_path.c_str());
  }
  std::vector<float> Wait() {
    if (m_pipe) pclose(m_pipe);
    m_pipe = nullptr;
    std::vector<float> samples;
    FILE* file = fopen(m_path.c_str(), "rb");
    if (!file) return samples;
    float buffer[4096];
    size_t n;
    while ((n = fread(buffer, sizeof(float), 4096, file)) > 0) samples.insert(samples.end(), buffer, buffer + n);
    fclose(file);
    samples.resize(samples.size() - samples.size() % m_channels);
    return samples;
  }

private:
  int m_channels;
  std::string m_path;
  FILE* m_pipe = nullptr;
};

// Keeps the frames after the first loud sample (the recording starts before
// the tone arrives) and drops a short settling piece at both ends.
inline std::vector<float> LTestTrimToSound(const std::vector<float>& samples, int channels, float threshold = 0.01f) {
  size_t frames = samples.size() / channels, start = frames, end = 0;
  for (size_t f = 0; f < frames; f++)
    for (int c = 0; c < channels; c++)
      if (std::fabs(samples[f * channels + c]) > threshold) {
        if (start == frames) start = f;
        end = f + 1;
      }
  if (start >= end) return {};
  size_t margin = 2400;  // 50 ms at 48000 Hz
  if (end - start <= 2 * margin) return {};
  return std::vector<float>(samples.begin() + (start + margin) * channels, samples.begin() + (end - margin) * channels);
}
