// The UTF converters and the UTF-8 helpers over any bytes. Text that
// decodes as UTF-8 comes back the same through UTF-16 and through UTF-32;
// a cut copy never ends inside a character that the text holds whole.
#include <cstring>
#include <string>
#include <vector>

#include "core/text/utf.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const char* s = text.c_str();
  const size_t length = strlen(s);

  // UTF-8 -> UTF-32 -> UTF-8 and UTF-8 -> UTF-16 -> UTF-8.
  std::vector<char32_t> wide(length + 1);
  const int decoded = LCopyUTF32FromUTF8Native(wide.data(), s, wide.size());
  std::vector<char16_t> units(2 * length + 1);
  const int decoded16 = LCopyUnicodeFromUTF8(units.data(), s, units.size());
  MOVRA_FUZZ_CHECK(decoded == decoded16);
  std::vector<char> back(4 * length + 1);
  LCopyUTF8FromUTF32Native(back.data(), wide.data(), back.size());
  std::vector<char> back16(4 * length + 1);
  LCopyUTF8FromUnicode(back16.data(), units.data(), back16.size());
  if (decoded == 0) {
    // Surrogates and code points above U+10FFFF are not UTF-8 and already
    // failed: what decoded comes back byte for byte.
    MOVRA_FUZZ_CHECK(strcmp(back.data(), s) == 0);
    MOVRA_FUZZ_CHECK(strcmp(back16.data(), s) == 0);
    MOVRA_FUZZ_CHECK(utf8strlen(s) == std::char_traits<char32_t>::length(wide.data()));
  }

  // The input as UTF-16 units and as code points, into small buffers too.
  std::vector<char16_t> raw16(size / 2 + 1, 0);
  memcpy(raw16.data(), data, size / 2 * 2);
  std::vector<char32_t> raw32(size / 4 + 1, 0);
  memcpy(raw32.data(), data, size / 4 * 4);
  char small[7];
  LCopyUTF8FromUnicode(small, raw16.data(), sizeof small);
  LCopyUTF8FromUTF32Native(small, raw32.data(), sizeof small);
  std::vector<char> wide8(6 * (size / 2) + 1);
  LCopyUTF8FromUnicode(wide8.data(), raw16.data(), wide8.size());
  std::vector<char32_t> widened(size / 2 + 1);
  LCopyUTF32FromUnicode(widened.data(), raw16.data(), widened.size());
  std::vector<char16_t> narrowed(2 * (size / 4) + 1);
  LCopyUnicodeFromUTF32(narrowed.data(), raw32.data(), narrowed.size());

  // Character counting and cut copies.
  const uint64_t chars = utf8strlen(s);
  for (uint64_t i = 0; i <= chars + 1; i += 1 + chars / 8) {
    const uint64_t at = LCharsetsUTF8CharIndexToByteIndex(s, i);
    MOVRA_FUZZ_CHECK(at <= length);
    LCharsetsUTF8ByteIndexToCharIndex(s, at);
  }
  for (uint64_t cut = 0; cut <= length + 1; cut += 1 + length / 8) {
    std::vector<char> copy(cut + 1, 'x');
    utf8strlcpy(copy.data(), s, cut);
    if (cut > 0) {
      const size_t kept = strlen(copy.data());
      MOVRA_FUZZ_CHECK(kept < cut);
      MOVRA_FUZZ_CHECK(memcmp(copy.data(), s, kept) == 0);
      if (decoded == 0 && kept < length) MOVRA_FUZZ_CHECK((static_cast<unsigned char>(s[kept]) & 0xC0) != 0x80);
    }
  }
  LStringLongTemplate<char16_t> longUnits;
  LStringLongTemplate<char> longText(s);
  LCopyUnicodeFromUTF8(longUnits, longText);
  return 0;
}
