// Fuzz target: the system codec layer on any data (HEIF, JPEG 2000 and
// camera raw files included), as the raw-file path calls it.
#include <string>

#include "platform/sys/imagelibs/imagelibs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LSysImage image;
  std::string error;
  LSysImageDecode(data, size, size > 0 && (data[0] & 1), image, &error);
  return 0;
}
