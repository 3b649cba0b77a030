// Fuzz target: the WBMP reader.
#include "fuzz/image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzImageReader(kLImageTypeWBMP, data, size);
}
