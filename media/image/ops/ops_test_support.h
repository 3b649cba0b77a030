// Helpers shared by the tests of this folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/threads/process_interface.h"
#include "media/image/image_buffer.h"

extern char** environ;

namespace ops_test {

// A job context that stops once it has been asked `stopAfter` times.
class CountingJob : public LProcessInterfaceVoid {
 public:
  // A negative limit, the default, means the job is never stopped.
  explicit CountingJob(int stopAfter = -1) : m_stopAfter(stopAfter) {}
  // Counts the question before answering it: with stopAfter = 3 the first two calls return false,
  // the third and later ones true. Limits 0 and 1 both stop at the first call.
  bool IsToStop() override {
    asks++;
    return m_stopAfter >= 0 && asks >= m_stopAfter;
  }
  void SetProgress(double fraction) override { progress = fraction; }
  int asks = 0;
  // Stays at -1 until SetProgress is called, which tells "no report" from a reported 0.
  double progress = -1;

 private:
  int m_stopAfter;
};

inline void FillRandom(LImageBuffer& image, uint32_t seed) {
  std::mt19937 rng(seed);
  const int planes = image.IsPlanar() ? 3 : 1;
  for (int p = 0; p < planes; p++) {
    uint8_t* row = p == 0 ? image.GetWritableData() : p == 1 ? image.GetPlaneUData() : image.GetPlaneVData();
    const uint64_t stride = p == 0 ? image.GetStride() : p == 1 ? image.GetStrideU() : image.GetStrideV();
    const int rows =
        p == 0 ? image.GetHeight() : (image.GetPixelFormat() == 11 ? image.GetChromaHeight() : image.GetChromaHeight());
    // Fills whole strides, padding included, so the same seed gives the same bytes only for the
    // same layout.
    for (uint64_t i = 0; i < stride * rows; i++) row[i] = static_cast<uint8_t>(rng());
  }
}

inline uint8_t* Pixel(LImageBuffer& image, int x, int y, int bytesPerPixel) {
  return image.GetWritableData() + y * image.GetStride() + x * bytesPerPixel;
}

// Runs a program with an argument vector (no shell); its exit status, or -1.
inline int Run(const std::vector<std::string>& args) {
  // The pointers refer into `args`, which outlives the child's start; posix_spawn requires the
  // closing null.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so args[0] has to be a path to the program.
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  // A child ended by a signal has no exit status and is reported as -1 too.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

inline std::string MakeTempDir() {
  // mkdtemp rewrites the X characters in place, hence a writable array.
  char pattern[] = "/tmp/movra-ops-XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir ? dir : "";
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> data;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return data;
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) data.insert(data.end(), buffer, buffer + n);
  fclose(f);
  return data;
}

inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
  // fclose comes first so that it runs even after a short write; its own result counts because
  // buffered bytes may fail only then.
  return fclose(f) == 0 && ok;
}

inline void RemoveDir(const std::string& dir) {
  // An empty name, as MakeTempDir returns on failure, must not reach rm.
  if (!dir.empty()) Run({"/bin/rm", "-rf", dir});
}

}  // namespace ops_test
