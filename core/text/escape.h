// Escaping appenders (the %H, %J and %U conversions of the formatter, usable
// on their own) and URL decoding.
//
// Each appender has a long-string form, which appends under the
// formatted-write rule and leaves the string terminated, and a fixed-writer
// form, which stores each character (also each character of a
// multi-character escape) only while the writer has room and does not
// terminate. A null text appends nothing.
#pragma once

#include <cstdint>

#include "core/text/format_writer.h"
#include "core/base/string_long.h"

// Plain copy (the %s conversion).
void LFormatAppendText(LStringLongTemplate<char>* out, const char* text);
void LFormatAppendText(LFixedLengthStringWriterTemplate<char>* out, const char* text);

// HTML escaping: " & ' < > become &quot; &amp; &#39; &lt; &gt;; one line
// break (LF, CR, CRLF or LFCR) gives <br>, two give <p>, every further one
// a <br> before that <p>.
void LHtmlEscapeAppend(LStringLongTemplate<char>* out, const char* text);
void LHtmlEscapeAppend(LFixedLengthStringWriterTemplate<char>* out, const char* text);

// JSON string-content escaping: " and \ get a backslash; 08 09 0A 0C 0D
// become \b \t \n \f \r; other bytes below 0x20 become \u00XX (upper-case
// hex); everything else, UTF-8 included, is copied.
void LJsonEscapeAppend(LStringLongTemplate<char>* out, const char* text);
void LJsonEscapeAppend(LFixedLengthStringWriterTemplate<char>* out, const char* text);

// Percent-encoding of one byte: A-Z a-z 0-9 and ! - . _ ~ are copied, every
// other byte becomes %XX (upper-case hex; a blank is %20, never '+').
void LUrlEncodeAppendChar(LStringLongTemplate<char>* out, char c);
void LUrlEncodeAppendChar(LFixedLengthStringWriterTemplate<char>* out, char c);
// Percent-encoding of a whole text.
void LUrlEncodeAppend(LStringLongTemplate<char>* out, const char* text);
void LUrlEncodeAppend(LFixedLengthStringWriterTemplate<char>* out, const char* text);

// URL decoding into a long string: '+' gives a blank, %XX a byte (a
// character that is not a hex digit counts as 0; a decoded 0 byte is not
// appended; an escape cut by the end of the text is dropped), anything else
// is copied. Decoding ends at the end of the text or before the first
// character found in delimiters (null: only the end). Returns the number of
// characters consumed; the delimiter is not consumed.
uint64_t LUrlDecodeAppend(LStringLongTemplate<char>* out, const char* text, const char* delimiters);
// The same, ending at the end of the text or at the terminator character.
uint64_t LUrlDecodeField(LStringLongTemplate<char>* out, const char* text, char terminator);

// A caller's buffer filled up to its capacity (no terminating 0 is written).
struct LBoundedBytes {
  char* data = nullptr;
  uint64_t used = 0;
  uint64_t capacity = 0;
};
// The bounded form of LUrlDecodeAppend over the whole text: the decoded
// bytes go to target while it has room and are dropped silently beyond it.
// Returns the number of characters consumed.
uint64_t LPercentDecodeAppend(LBoundedBytes& target, const char* text);
