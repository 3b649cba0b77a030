// Escaping loops shared by the formatter and the public appenders, written
// once over any output with Put(char). Internal to core/text.
#pragma once

#include <cstdint>

#include "core/text/format_writer.h"

namespace movra_text {

// A fixed writer takes an escape sequence whole or not at all: when the
// sequence does not fit, the writer is closed at its present length (its
// limit comes down to it), so nothing after the cut is written either and
// the text never ends in half an entity or a backslash without its letter.
struct FixedSink {
  LFixedLengthStringWriterTemplate<char>* w;
  void Put(char c) { w->Put(c); }
  void PutWhole(const char* s, uint64_t n) {
    if (w->position > w->limit || w->limit - w->position < n) {
      if (w->position < w->limit) w->limit = w->position;
      return;
    }
    for (uint64_t i = 0; i < n; ++i) w->data[w->position++] = s[i];
  }
};

struct LongSink {
  LStringLongTemplate<char>* s;
  explicit LongSink(LStringLongTemplate<char>* out) : s(out) {}
  void Put(char c) { LFormatPutChar(s, c); }
  void PutWhole(const char* text, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) LFormatPutChar(s, text[i]);
  }
};

inline constexpr char kUpperHex[] = "0123456789ABCDEF";

// One escape sequence, whole or not at all.
template <typename Sink>
inline void PutString(Sink& sink, const char* s) {
  uint64_t n = 0;
  while (s[n]) ++n;
  sink.PutWhole(s, n);
}

// Each loop reads at most maxBytes bytes of text (or up to its NUL).
template <typename Sink>
inline void AppendText(Sink& sink, const char* text, uint64_t maxBytes) {
  for (uint64_t i = 0; i < maxBytes && text[i]; ++i) sink.Put(text[i]);
}

template <typename Sink>
inline void AppendHtml(Sink& sink, const char* text, uint64_t maxBytes) {
  bool pendingBreak = false, pendingParagraph = false;
  char breakChar = 0;
  for (uint64_t i = 0;; ++i) {
    char c = i < maxBytes ? text[i] : 0;
    if (c == '\r' || c == '\n') {
      if (!pendingBreak) {
        pendingBreak = true;
        breakChar = c;
        pendingParagraph = false;
      } else if (c == breakChar) {
        if (!pendingParagraph) pendingParagraph = true;
        else PutString(sink, "<br>");
      }
      continue;
    }
    if (pendingParagraph) {
      PutString(sink, "<p>");
      pendingParagraph = false;
      pendingBreak = false;
    } else if (pendingBreak) {
      PutString(sink, "<br>");
      pendingBreak = false;
    }
    switch (c) {
      case 0: return;
      case '"': PutString(sink, "&quot;"); break;
      case '&': PutString(sink, "&amp;"); break;
      case '\'': PutString(sink, "&#39;"); break;
      case '<': PutString(sink, "&lt;"); break;
      case '>': PutString(sink, "&gt;"); break;
      default: sink.Put(c); break;
    }
  }
}

template <typename Sink>
inline void AppendJson(Sink& sink, const char* text, uint64_t maxBytes) {
  for (uint64_t i = 0; i < maxBytes && text[i]; ++i) {
    unsigned char c = (unsigned char)text[i];
    switch (c) {
      case '"': PutString(sink, "\\\""); break;
      case '\\': PutString(sink, "\\\\"); break;
      case 0x08: PutString(sink, "\\b"); break;
      case 0x09: PutString(sink, "\\t"); break;
      case 0x0A: PutString(sink, "\\n"); break;
      case 0x0C: PutString(sink, "\\f"); break;
      case 0x0D: PutString(sink, "\\r"); break;
      default:
        if (c < 0x20) {
          const char escape[] = {'\\', 'u', '0', '0', kUpperHex[c >> 4], kUpperHex[c & 15], 0};
          PutString(sink, escape);
        } else {
          sink.Put((char)c);
        }
    }
  }
}

inline bool IsUrlUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!' ||
         c == '-' || c == '.' || c == '_' || c == '~';
}

template <typename Sink>
inline void AppendUrlChar(Sink& sink, char ch) {
  unsigned char c = (unsigned char)ch;
  if (IsUrlUnreserved(c)) {
    sink.Put(ch);
  } else {
    const char escape[] = {'%', kUpperHex[c >> 4], kUpperHex[c & 15], 0};
    PutString(sink, escape);
  }
}

template <typename Sink>
inline void AppendUrl(Sink& sink, const char* text, uint64_t maxBytes) {
  for (uint64_t i = 0; i < maxBytes && text[i]; ++i) AppendUrlChar(sink, text[i]);
}

}  // namespace movra_text
