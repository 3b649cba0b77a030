/*
 * Escapes text for HTML, JSON and URLs while appending it, and decodes URL text back. The
 * appenders come in pairs that run the same loop from escape_core.h: the long-string form through
 * WithLong and a LongSink, the fixed-writer form through a FixedSink, which needs no begin or end
 * step. The public URL decoders share Decode and differ in the stop test they hand to it;
 * LPercentDecodeAppend goes through a temporary string before it fills the bounded buffer.
 */
#include "core/text/escape.h"

#include <cstring>

#include "core/text/escape_core.h"

using namespace movra_text;

namespace {
constexpr uint64_t kAll = ~(uint64_t)0;

// Keeps the puts made by f between LFormatBegin and LFormatEnd, so a long-string appender cannot
// leave out the closing step.
template <typename F>
void WithLong(LStringLongTemplate<char>* out, F f) {
  LFormatBegin(out);
  LongSink sink(out);
  f(sink);
  LFormatEnd(out);
}

// Gives 0 for a character that is not a hex digit, so %4z decodes as 4 * 16 + 0 = 64, an '@'.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// Decodes until the end or until stop(c) is true; returns characters consumed.
template <typename Stop>
uint64_t Decode(LStringLongTemplate<char>* out, const char* text, Stop stop) {
  if (!out || !text) return 0;
  // Returns before LFormatBegin, so out is left untouched when there is nothing to decode.
  if (!*text || stop(*text)) return 0;
  LFormatBegin(out);
  uint64_t i = 0;
  while (text[i] && !stop(text[i])) {
    char c = text[i];
    if (c == '+') {
      LFormatPutChar(out, ' ');
      ++i;
    } else if (c == '%') {
      // An escape cut by the end of the text is dropped.
      if (!text[i + 1]) {
        ++i;
        break;
      }
      if (!text[i + 2]) {
        // Counts the cut escape as consumed: "ab%4" appends ab and returns 4.
        i += 2;
        break;
      }
      int v = HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]);
      // A 0 byte would end the text early for readers that stop at NUL, as the copy loop in
      // LPercentDecodeAppend does.
      if (v) LFormatPutChar(out, (char)v);
      i += 3;
    } else {
      LFormatPutChar(out, c);
      ++i;
    }
  }
  LFormatEnd(out);
  return i;
}
}  // namespace

void LFormatAppendText(LStringLongTemplate<char>* out, const char* text) {
  if (!out || !text) return;
  WithLong(out, [&](LongSink& s) { AppendText(s, text, kAll); });
}
void LFormatAppendText(LFixedLengthStringWriterTemplate<char>* out, const char* text) {
  if (!out || !text) return;
  FixedSink s{out};
  AppendText(s, text, kAll);
}

void LHtmlEscapeAppend(LStringLongTemplate<char>* out, const char* text) {
  if (!out || !text) return;
  WithLong(out, [&](LongSink& s) { AppendHtml(s, text, kAll); });
}
void LHtmlEscapeAppend(LFixedLengthStringWriterTemplate<char>* out, const char* text) {
  if (!out || !text) return;
  FixedSink s{out};
  AppendHtml(s, text, kAll);
}

void LJsonEscapeAppend(LStringLongTemplate<char>* out, const char* text) {
  if (!out || !text) return;
  WithLong(out, [&](LongSink& s) { AppendJson(s, text, kAll); });
}
void LJsonEscapeAppend(LFixedLengthStringWriterTemplate<char>* out, const char* text) {
  if (!out || !text) return;
  FixedSink s{out};
  AppendJson(s, text, kAll);
}

void LUrlEncodeAppendChar(LStringLongTemplate<char>* out, char c) {
  if (!out) return;
  WithLong(out, [&](LongSink& s) { AppendUrlChar(s, c); });
}
void LUrlEncodeAppendChar(LFixedLengthStringWriterTemplate<char>* out, char c) {
  if (!out) return;
  FixedSink s{out};
  AppendUrlChar(s, c);
}

void LUrlEncodeAppend(LStringLongTemplate<char>* out, const char* text) {
  if (!out || !text) return;
  WithLong(out, [&](LongSink& s) { AppendUrl(s, text, kAll); });
}
void LUrlEncodeAppend(LFixedLengthStringWriterTemplate<char>* out, const char* text) {
  if (!out || !text) return;
  FixedSink s{out};
  AppendUrl(s, text, kAll);
}

uint64_t LUrlDecodeAppend(LStringLongTemplate<char>* out, const char* text, const char* delimiters) {
  // strchr would also match the terminating 0 of delimiters, but Decode tests for the end of the
  // text before it calls stop.
  return Decode(out, text, [delimiters](char c) { return delimiters && strchr(delimiters, c) != nullptr; });
}

uint64_t LUrlDecodeField(LStringLongTemplate<char>* out, const char* text, char terminator) {
  return Decode(out, text, [terminator](char c) { return terminator && c == terminator; });
}

uint64_t LPercentDecodeAppend(LBoundedBytes& target, const char* text) {
  LStringLongTemplate<char> decoded;
  const uint64_t consumed = LUrlDecodeAppend(&decoded, text, nullptr);
  const char* bytes = decoded.GetText();
  for (uint64_t i = 0; bytes[i] && target.data && target.used < target.capacity; i++)
    target.data[target.used++] = bytes[i];
  // Counts input characters, not bytes stored: "%41%62" returns 6 even when target has room for
  // one byte.
  return consumed;
}
