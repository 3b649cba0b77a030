// Fuzz target: the TIFF reader.
#include "fuzz/image_fuzz.h"

// Passes data that opens with either TIFF byte-order signature to the reader and refuses the rest.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The explicit lengths keep the NUL inside each signature.
  return FuzzSystemImageReader(kLImageTypeTIFF, {std::string_view("II*\0", 4), std::string_view("MM\0*", 4)}, data,
                               size);
}
