// The colour dialog's hexadecimal text: parsed colours and the first bad
// character.
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "gui/paint/colour.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  uint8_t r = 0, g = 0, b = 0;
  char bad = 0;
  if (!LParseHexColorText(text.c_str(), r, g, b, &bad)) MOVRA_FUZZ_CHECK(text.find(bad) != std::string::npos);
  return 0;
}
