// Fuzz target: the PNG reader.
#include "fuzz/image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzSystemImageReader(kLImageTypePNG, {"\x89PNG\r\n\x1a\n"}, data, size);
}
