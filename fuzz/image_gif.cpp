// Fuzz target: the GIF reader.
#include "fuzz/image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzSystemImageReader(kLImageTypeGIF, {"GIF87a", "GIF89a"}, data, size);
}
