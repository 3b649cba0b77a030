// Conversion between the library's UTF-8 text and named legacy character
// sets (iconv names). The From functions read the legacy set and write
// UTF-8, the To functions the other way. Nothing reports failure: an
// unknown set, a character the target lacks (or that is invalid in the
// source) or a full buffer end the output early; the output is always
// NUL-terminated.
#pragma once

#include <cstdint>

#include "core/base/string_long.h"

// Converts input (NUL included) from one set to another into output, at
// most room bytes with the NUL (room 0 writes nothing).
void LCharsetConvert(const char* fromSet, const char* toSet, char* output, const char* input, uint64_t room);
// The same into a string given room bytes; answers its new length.
int64_t LCharsetConvertString(const char* fromSet, const char* toSet, LStringLongTemplate<char>& output,
                              const char* input, uint64_t room);

// The buffer family: output, input, room.
#define MOVRA_CHARSET_BUFFER(Name)                                                  \
  void LCopyFrom##Name(char* output, const char* input, uint64_t room);             \
  void LCopyTo##Name(char* output, const char* input, uint64_t room);
MOVRA_CHARSET_BUFFER(ISO88591)
MOVRA_CHARSET_BUFFER(ISO88598)
MOVRA_CHARSET_BUFFER(ISO885916)
MOVRA_CHARSET_BUFFER(WIN1250)
MOVRA_CHARSET_BUFFER(WIN1251)
MOVRA_CHARSET_BUFFER(WIN1252)
MOVRA_CHARSET_BUFFER(WIN1253)
MOVRA_CHARSET_BUFFER(WIN1256)
MOVRA_CHARSET_BUFFER(SHIFTJIS932)
MOVRA_CHARSET_BUFFER(ISO2022JP)
MOVRA_CHARSET_BUFFER(EUCKR)
MOVRA_CHARSET_BUFFER(ISO88595)
MOVRA_CHARSET_BUFFER(ISO88592)
MOVRA_CHARSET_BUFFER(GB18030)
MOVRA_CHARSET_BUFFER(GBK)
MOVRA_CHARSET_BUFFER(BIG5)
MOVRA_CHARSET_BUFFER(KOI8R)
MOVRA_CHARSET_BUFFER(MacRoman)
#undef MOVRA_CHARSET_BUFFER

// Without a room: the room is the input's length plus one, so text that
// grows in conversion is cut to that.
void LCopyFromISO88591(char* output, const char* input);
void LCopyToISO88591(char* output, const char* input);

// The string family: output string, input; the new length. To members
// give the output the input's length plus one bytes of room, From members
// six times that.
#define MOVRA_CHARSET_STRING(Name)                                                  \
  int64_t LCopyFrom##Name(LStringLongTemplate<char>& output, const char* input);   \
  int64_t LCopyTo##Name(LStringLongTemplate<char>& output, const char* input);
MOVRA_CHARSET_STRING(ISO88591)
MOVRA_CHARSET_STRING(ISO88598)
MOVRA_CHARSET_STRING(ISO885916)
MOVRA_CHARSET_STRING(WIN1250)
MOVRA_CHARSET_STRING(WIN1252)
MOVRA_CHARSET_STRING(WIN1253)
MOVRA_CHARSET_STRING(WIN1256)
MOVRA_CHARSET_STRING(SHIFTJIS932)
MOVRA_CHARSET_STRING(ISO2022JP)
MOVRA_CHARSET_STRING(EUCKR)
MOVRA_CHARSET_STRING(ISO88595)
MOVRA_CHARSET_STRING(ISO88592)
MOVRA_CHARSET_STRING(GB18030)
MOVRA_CHARSET_STRING(IBM437)
MOVRA_CHARSET_STRING(KOI8R)
MOVRA_CHARSET_STRING(MacRoman)
#undef MOVRA_CHARSET_STRING
