// Helpers of the sound cache tests: a private cache folder per test, the
// test ramp that sound_cache_check.py recomputes, running the Python
// checkers and a job context that keeps its error text.
#pragma once

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>

#include "core/testing/test_support.h"
#include "core/threads/process_interface.h"
#include "media/sound/sound_cache.h"
#include "media/sound/testdata/test_sources.h"

// value(f, c) of the ramp: exact in float, between -1.2 and 1.2.
inline float LTestRampValue(int64_t f, int c) {
  return static_cast<float>((f * 7 + c * 13) % 2401 - 1200) / 1000.0f;
}

// The ramp from frame first on; reads are counted. Its declared peak bound
// stays below the 16-bit bound, so renders keep it unlimited unless a test
// asks for another bound.
inline LSoundSource LTestRamp(int rate, uchar channels, int64_t length, int64_t first = 0,
                              std::shared_ptr<int64_t> reads = nullptr, float peak = 0.99f) {
  return LSoundSource(new LTestFunctionSource(
      rate, channels, length,
      [=](int64_t f, int c) {
        if (reads && c == 0) ++*reads;
        return LTestRampValue(f + first, c);
      },
      peak));
}

inline std::string LTestMakeTempFolder(const char* tag) {
  std::string pattern = std::string("/tmp/movra-") + tag + "-XXXXXX";
  char* made = mkdtemp(pattern.data());
  return made ? std::string(made) : std::string();
}

inline void LTestRemoveTree(const std::string& path) {
  if (path.size() < 12 || path.compare(0, 11, "/tmp/movra-") != 0) return;
  std::string command = "rm -rf '" + path + "'";
  if (system(command.c_str()) != 0) perror("rm");
}

inline std::set<std::string> LTestListFolder(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir))
      if (e->d_name[0] != '.') names.insert(e->d_name);
    closedir(dir);
  }
  return names;
}

inline bool LTestFileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

inline long long LTestFileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Runs a command and returns its standard output; status gets the exit code.
inline std::string LTestRun(const std::string& command, int* status = nullptr) {
  return movra_testing::ReadCommand(command, status);
}

inline std::string LTestSlotPath(uint16_t slot, const char* ext) {
  char path[260];
  LSoundCache::Get().GetSlotPath(slot, ext, path);
  return path;
}

// "ok FRAMES RECORDS" when the slot's sound file is the ramp (when frames
// is not negative) and its peak file matches it.
inline std::string LTestCheckSlot(uint16_t slot, int channels, int64_t first = 0, int64_t frames = -1) {
  std::string command = "/usr/bin/python3 testdata/sound_cache_check.py '" + LTestSlotPath(slot, ".aud") + "' '" +
                        LTestSlotPath(slot, ".grf") + "' " + std::to_string(channels);
  if (frames >= 0) command += " " + std::to_string(first) + " " + std::to_string(frames);
  std::string out = LTestRun(command + " 2>&1");
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

inline std::string LTestWalkInfo(uint16_t slot) {
  return LTestRun("/usr/bin/python3 testdata/walk_tagged_file.py '" + LTestSlotPath(slot, ".audinfo") + "'");
}

class LTestJob : public LProcessInterfaceVoid {
public:
  bool IsToStop() override { return m_stop; }
  void SetError(const char* text) override { m_error = text ? text : ""; }
  void SetProgress(double fraction) override { m_progress = fraction; }
  bool m_stop = false;
  std::string m_error;
  double m_progress = -1.0;
};

// Points the process's cache at a fresh folder for one test.
class LTestCacheFolder {
public:
  explicit LTestCacheFolder(const char* tag) : m_folder(LTestMakeTempFolder(tag)) {
    LSoundCache::Get().SetFolder(m_folder.c_str());
  }
  ~LTestCacheFolder() { LTestRemoveTree(m_folder); }
  const std::string& Get() const { return m_folder; }

private:
  std::string m_folder;
};
