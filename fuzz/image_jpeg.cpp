// Fuzz target: the JPEG reader.
#include "fuzz/image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzSystemImageReader(kLImageTypeJPEG, {"\xFF\xD8\xFF"}, data, size);
}
