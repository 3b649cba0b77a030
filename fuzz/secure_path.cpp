// Paths offered to the privileged helper: any text is opened (never
// written) from "/" as a folder and as a file, for anyone and for another
// user; an answer is a descriptor or a reason, never both, and another
// user never reaches what is refused to everyone.
#include <unistd.h>

#include <string>

#include "core/os/secure_path.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path(reinterpret_cast<const char*>(data), size);
  const LPathUser other{65534, 65534, {}};
  for (bool folder : {true, false}) {
    std::string why;
    const int fd = LOpenSecurePath(path.c_str(), geteuid(), folder, why);
    MOVRA_FUZZ_CHECK((fd >= 0) == why.empty());
    std::string whyOther;
    const int fdOther = LOpenSecurePath(path.c_str(), geteuid(), folder, whyOther, &other);
    MOVRA_FUZZ_CHECK((fdOther >= 0) == whyOther.empty());
    MOVRA_FUZZ_CHECK(fdOther < 0 || fd >= 0);
    if (fd >= 0) close(fd);
    if (fdOther >= 0) close(fdOther);
  }
  return 0;
}
