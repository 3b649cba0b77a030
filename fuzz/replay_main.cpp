// The replay program of a fuzz target in the test builds: feeds the target
// every file of the folders (or files) named on its command line, in name
// order, so that seed inputs and kept crash inputs run as a regression test
// under the sanitizers of that build. A folder that does not exist is
// skipped; at least one input must have run.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

std::vector<std::string> Inputs(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return {};
  if (!S_ISDIR(info.st_mode)) return {path};
  std::vector<std::string> files;
  DIR* dir = opendir(path.c_str());
  while (dirent* entry = dir ? readdir(dir) : nullptr) {
    const std::string file = path + "/" + entry->d_name;
    if (entry->d_name[0] != '.' && stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) files.push_back(file);
  }
  if (dir) closedir(dir);
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  int count = 0;
  for (int i = 1; i < argc; i++) {
    for (const std::string& file : Inputs(argv[i])) {
      FILE* f = fopen(file.c_str(), "rb");
      if (!f) {
        fprintf(stderr, "cannot read %s\n", file.c_str());
        return 1;
      }
      std::vector<uint8_t> bytes;
      uint8_t buffer[65536];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
      fclose(f);
      fprintf(stderr, "%s (%zu bytes)\n", file.c_str(), bytes.size());
      // A copy of exactly the input's size, so that reads past it are seen.
      std::vector<uint8_t> exact(bytes.begin(), bytes.end());
      static const uint8_t none = 0;
      LLVMFuzzerTestOneInput(exact.empty() ? &none : exact.data(), exact.size());
      count++;
    }
  }
  fprintf(stderr, "%d inputs replayed\n", count);
  return count > 0 ? 0 : 1;
}
