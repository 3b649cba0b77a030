// Scheduled-launch scripts: the file of argument vectors the program runs
// for a scheduled start. A script that is read gives only vectors whose
// program path is absolute, with no line break or NUL in any argument.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/main/launch_script.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = movra_fuzz::Folder() + "/script";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  MOVRA_FUZZ_CHECK(fd >= 0);
  MOVRA_FUZZ_CHECK(write(fd, data, size) == ssize_t(size));
  close(fd);
  std::vector<LLaunchScriptVector> vectors;
  std::string error;
  if (LLaunchScriptRead(path.c_str(), &vectors, &error)) {
    for (const LLaunchScriptVector& v : vectors) {
      MOVRA_FUZZ_CHECK(!v.empty() && !v[0].empty() && v[0][0] == '/');
      for (const std::string& a : v) {
        MOVRA_FUZZ_CHECK(a.find('\n') == std::string::npos);
        MOVRA_FUZZ_CHECK(a.find('\0') == std::string::npos);
      }
    }
  } else {
    MOVRA_FUZZ_CHECK(vectors.empty() && !error.empty());
  }
  return 0;
}
