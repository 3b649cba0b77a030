// Helpers of the audio file tests that compare our files with sox's view
// of them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/testing/test_support.h"
#include "media/sound/sound_source.h"

// A few sines per channel, below full scale.
inline std::vector<float> TestTone(int64_t frames, int channels) {
  std::vector<float> s(size_t(frames * channels));
  for (int64_t i = 0; i < frames; i++)
    for (int c = 0; c < channels; c++) s[size_t(i * channels + c)] = 0.8f * std::sin(0.01f * float(i) * float(c + 1));
  return s;
}

inline std::vector<float> ReadFrames(LSoundSource& source, int64_t frames) {
  std::vector<float> out(size_t(frames * source->GetChannels()), 99.0f);
  source->Read(out.data(), frames);
  return out;
}

// Samples as sox decodes them, signed 16-bit; typeOptions go before the
// file name (for headerless files).
inline std::vector<int16_t> SoxSamples16(const std::string& path, const std::string& typeOptions = "") {
  const std::string raw =
      movra_testing::ReadCommand("sox -D " + typeOptions + " '" + path + "' -t raw -e signed -b 16 -L - 2>/dev/null");
  std::vector<int16_t> s(raw.size() / 2);
  memcpy(s.data(), raw.data(), s.size() * 2);
  return s;
}

// The largest difference between our samples x scale and sox's 16-bit
// samples; a different count fails the test.
inline float WorstDifference(const std::vector<float>& ours, const std::vector<int16_t>& sox, float scale) {
  EXPECT_EQ(ours.size(), sox.size());
  float worst = 0;
  for (size_t i = 0; i < std::min(ours.size(), sox.size()); i++)
    worst = std::max(worst, std::fabs(ours[i] * scale - float(sox[i])));
  return worst;
}

// "sox --i" with one option, without the line end.
inline std::string SoxInfo(const std::string& option, const std::string& path) {
  std::string s = movra_testing::ReadCommand("sox --i " + option + " '" + path + "' 2>/dev/null");
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Samples as ffmpeg decodes them, signed 16-bit.
// map: ffmpeg's stream choice ("0:a:1"), empty for its own.
inline std::vector<int16_t> FfmpegSamples16(const std::string& path, const std::string& map = "") {
  const std::string raw = movra_testing::ReadCommand("ffmpeg -v error -i '" + path + "'" +
                                                     (map.empty() ? "" : " -map " + map) + " -f s16le - 2>/dev/null");
  std::vector<int16_t> s(raw.size() / 2);
  memcpy(s.data(), raw.data(), s.size() * 2);
  return s;
}

// One entry of the first sound stream as ffprobe reports it.
inline std::string FfprobeStream(const std::string& path, const std::string& entry) {
  std::string s = movra_testing::ReadCommand("ffprobe -v error -select_streams a:0 -show_entries stream=" + entry +
                                             " -of csv=p=0 '" + path + "' 2>/dev/null");
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// "codec,rate,channels" of the first audio stream as ffprobe sees it.
inline std::string FfprobeAudio(const std::string& path) {
  std::string s = movra_testing::ReadCommand(
      "ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 '" + path +
      "' 2>/dev/null");
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}
