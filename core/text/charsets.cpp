/*
 * Converts NUL-terminated text between UTF-8 and legacy character sets through iconv. All public
 * functions end in LCharsetConvert, which writes into the caller's buffer; the string family goes
 * through LCharsetConvertString, which allocates a buffer first and then hands it to the output
 * string. Two macros stamp out the named functions, so a set is just a name paired with its iconv
 * name. No state is kept between calls, as each opens and closes its own converter.
 */
#include "core/text/charsets.h"

#include <errno.h>
#include <iconv.h>

#include <cstring>
#include <new>

void LCharsetConvert(const char* fromSet, const char* toSet, char* output, const char* input, uint64_t room) {
  if (!output || room == 0) return;
  // Leaves an empty string for the early returns below. It runs before input is measured, so input
  // must not start at output.
  output[0] = 0;
  if (!input) return;
  iconv_t converter = iconv_open(toSet, fromSet);
  if (converter == reinterpret_cast<iconv_t>(-1)) return;
  char* in = const_cast<char*>(input);
  // Counting the NUL makes a stateful set such as ISO-2022-JP return to ASCII before the end. With
  // "abc" and room 4 the letters fill the 3 usable bytes, the input's NUL no longer fits, and the
  // final store writes it at index 3.
  size_t inLeft = strlen(input) + 1;
  char* out = output;
  // The last byte of the room is kept for the NUL, so a full room ends
  // after the last whole character rather than inside one.
  size_t outLeft = room - 1;
  // Stops at the first character that cannot be converted or does not fit;
  // what was converted stays.
  (void)iconv(converter, &in, &inLeft, &out, &outLeft);
  iconv_close(converter);
  *out = 0;
}

int64_t LCharsetConvertString(const char* fromSet, const char* toSet, LStringLongTemplate<char>& output,
                              const char* input, uint64_t room) {
  // Room must be at least 1, or no NUL is written for strlen to find; RoomOf never gives less.
  // Output stays untouched until the conversion is done.
  char* buffer = new (std::nothrow) char[room];
  if (!buffer) {
    output.Free();
    return 0;
  }
  LCharsetConvert(fromSet, toSet, buffer, input, room);
  uint64_t length = strlen(buffer);
  output.Attach(buffer, length, room);
  return static_cast<int64_t>(length);
}

namespace {

// A null input counts as empty and gives 1, the NUL alone; "abc" gives 4 with factor 1 and 19 with
// factor 6.
uint64_t RoomOf(const char* input, uint64_t factor) { return (input ? strlen(input) : 0) * factor + 1; }

}  // namespace

#define MOVRA_CHARSET_BUFFER(Name, Set)                                                 \
  void LCopyFrom##Name(char* output, const char* input, uint64_t room) {                \
    LCharsetConvert(Set, "UTF-8", output, input, room);                                 \
  }                                                                                     \
  void LCopyTo##Name(char* output, const char* input, uint64_t room) {                  \
    LCharsetConvert("UTF-8", Set, output, input, room);                                 \
  }
MOVRA_CHARSET_BUFFER(ISO88591, "ISO-8859-1")
MOVRA_CHARSET_BUFFER(ISO88598, "ISO-8859-8")
MOVRA_CHARSET_BUFFER(ISO885916, "ISO-8859-16")
MOVRA_CHARSET_BUFFER(WIN1250, "WINDOWS-1250")
MOVRA_CHARSET_BUFFER(WIN1251, "WINDOWS-1251")
MOVRA_CHARSET_BUFFER(WIN1252, "WINDOWS-1252")
MOVRA_CHARSET_BUFFER(WIN1253, "WINDOWS-1253")
MOVRA_CHARSET_BUFFER(WIN1256, "WINDOWS-1256")
MOVRA_CHARSET_BUFFER(SHIFTJIS932, "SHIFT-JIS")
MOVRA_CHARSET_BUFFER(ISO2022JP, "ISO-2022-JP")
MOVRA_CHARSET_BUFFER(EUCKR, "EUC-KR")
MOVRA_CHARSET_BUFFER(ISO88595, "ISO-8859-5")
MOVRA_CHARSET_BUFFER(ISO88592, "ISO-8859-2")
MOVRA_CHARSET_BUFFER(GB18030, "GB18030")
MOVRA_CHARSET_BUFFER(GBK, "GBK")
MOVRA_CHARSET_BUFFER(BIG5, "BIG5")
MOVRA_CHARSET_BUFFER(KOI8R, "KOI8-R")
MOVRA_CHARSET_BUFFER(MacRoman, "MACINTOSH")
#undef MOVRA_CHARSET_BUFFER

void LCopyFromISO88591(char* output, const char* input) { LCopyFromISO88591(output, input, RoomOf(input, 1)); }
void LCopyToISO88591(char* output, const char* input) { LCopyToISO88591(output, input, RoomOf(input, 1)); }

#define MOVRA_CHARSET_STRING(Name, Set)                                                       \
  int64_t LCopyFrom##Name(LStringLongTemplate<char>& output, const char* input) {            \
    return LCharsetConvertString(Set, "UTF-8", output, input, RoomOf(input, 6));             \
  }                                                                                           \
  int64_t LCopyTo##Name(LStringLongTemplate<char>& output, const char* input) {              \
    return LCharsetConvertString("UTF-8", Set, output, input, RoomOf(input, 1));             \
  }
// The names must match the header's string list, which differs from the buffer list: IBM437 is
// only here, while WIN1251, GBK and BIG5 have only the buffer form.
MOVRA_CHARSET_STRING(ISO88591, "ISO-8859-1")
MOVRA_CHARSET_STRING(ISO88598, "ISO-8859-8")
MOVRA_CHARSET_STRING(ISO885916, "ISO-8859-16")
MOVRA_CHARSET_STRING(WIN1250, "WINDOWS-1250")
MOVRA_CHARSET_STRING(WIN1252, "WINDOWS-1252")
MOVRA_CHARSET_STRING(WIN1253, "WINDOWS-1253")
MOVRA_CHARSET_STRING(WIN1256, "WINDOWS-1256")
MOVRA_CHARSET_STRING(SHIFTJIS932, "SHIFT-JIS")
MOVRA_CHARSET_STRING(ISO2022JP, "ISO-2022-JP")
MOVRA_CHARSET_STRING(EUCKR, "EUC-KR")
MOVRA_CHARSET_STRING(ISO88595, "ISO-8859-5")
MOVRA_CHARSET_STRING(ISO88592, "ISO-8859-2")
MOVRA_CHARSET_STRING(GB18030, "GB18030")
MOVRA_CHARSET_STRING(IBM437, "CP437")
MOVRA_CHARSET_STRING(KOI8R, "KOI8-R")
MOVRA_CHARSET_STRING(MacRoman, "MACINTOSH")
#undef MOVRA_CHARSET_STRING
