// Escaping loops shared by the formatter and the public appenders, written
// once over any output with Put(char). Internal to core/text.
#pragma once

#include <cstdint>

#include "core/text/format_writer.h"

namespace movra_text {

struct FixedSink {
  LFixedLengthStringWriterTemplate<char>* w;
  void Put(char c) { w->Put(c); }
};

struct LongSink {
  LStringLongTemplate<char>* s;
  explicit LongSink(LStringLongTemplate<char>* out) : s(out) {}
  void Put(char c) { LFormatPutChar(s, c); }
};

inline constexpr char kUpperHex[] = "0123456789ABCDEF";

template <typename Sink>
inline void PutString(Sink& sink, const char* s) {
  while (*s) sink.Put(*s++);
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
      case '"': sink.Put('\\'); sink.Put('"'); break;
      case '\\': sink.Put('\\'); sink.Put('\\'); break;
      case 0x08: sink.Put('\\'); sink.Put('b'); break;
      case 0x09: sink.Put('\\'); sink.Put('t'); break;
      case 0x0A: sink.Put('\\'); sink.Put('n'); break;
      case 0x0C: sink.Put('\\'); sink.Put('f'); break;
      case 0x0D: sink.Put('\\'); sink.Put('r'); break;
      default:
        if (c < 0x20) {
          PutString(sink, "\\u00");
          sink.Put(kUpperHex[c >> 4]);
          sink.Put(kUpperHex[c & 15]);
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
    sink.Put('%');
    sink.Put(kUpperHex[c >> 4]);
    sink.Put(kUpperHex[c & 15]);
  }
}

template <typename Sink>
inline void AppendUrl(Sink& sink, const char* text, uint64_t maxBytes) {
  for (uint64_t i = 0; i < maxBytes && text[i]; ++i) AppendUrlChar(sink, text[i]);
}

}  // namespace movra_text
