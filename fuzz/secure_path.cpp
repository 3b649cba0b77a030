// Paths offered to the privileged helper: any text is opened (never
// written) from "/" as a folder and as a file; an answer is a descriptor or
// a reason, never both.
#include <unistd.h>

#include <string>

#include "core/os/secure_path.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path(reinterpret_cast<const char*>(data), size);
  for (bool folder : {true, false}) {
    std::string why;
    const int fd = LOpenSecurePath(path.c_str(), geteuid(), folder, why);
    MOVRA_FUZZ_CHECK((fd >= 0) == why.empty());
    if (fd >= 0) close(fd);
  }
  return 0;
}
