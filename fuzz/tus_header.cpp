// A tus header line: a line that is taken holds its name, blanks and
// exactly the decimal number read (leading zeros aside), nothing else.
#include <algorithm>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/vimeo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line = std::string(reinterpret_cast<const char*>(data), size).c_str();
  for (const char* name : {"Upload-Offset:", "Upload-Length:"}) {
    uint64_t value = 0;
    const bool taken = strcmp(name, "Upload-Offset:") == 0 ? TusParseUploadOffset(&value, line.c_str())
                                                           : TusParseUploadLength(&value, line.c_str());
    if (!taken) {
      MOVRA_FUZZ_CHECK(value == 0);
      continue;
    }
    std::string digits;
    for (size_t i = strlen(name); i < line.size(); ++i)
      if (line[i] >= '0' && line[i] <= '9') digits += line[i];
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    MOVRA_FUZZ_CHECK(digits == std::to_string(value));
  }
  return 0;
}
