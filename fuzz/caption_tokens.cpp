// Caption texts from the settings store: the token expansion of the
// caption renderer. A text without '%' comes back as it is, and so does
// any text when every '%' is doubled and expanded once more.
#include <cstring>
#include <string>

#include "app/effects/caption_tokens.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  struct tm t = {};
  t.tm_year = 124, t.tm_mon = 2, t.tm_mday = 5, t.tm_hour = 7, t.tm_min = 8, t.tm_sec = 9, t.tm_wday = 2;
  const std::string out = LExpandCaptionTokens(text.c_str(), t, 3723004u, false);
  (void)LExpandCaptionTokens(text.c_str(), t, 0, true);
  if (text.find('%') == std::string::npos) MOVRA_FUZZ_CHECK(out == text);
  std::string doubled;
  for (char c : text) doubled += c == '%' ? std::string("%%") : std::string(1, c);
  MOVRA_FUZZ_CHECK(LExpandCaptionTokens(doubled.c_str(), t, 0, false) == text);
  return 0;
}
