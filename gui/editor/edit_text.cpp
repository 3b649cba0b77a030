/*
 * Steps through UTF-8 text by byte position and cuts it into tokens for layout. The tokenizer
 * moves over non-blank text with the forward stepper, which takes its length from the lead byte.
 * Nothing is validated: the steppers only keep their results within the text.
 */
#include "gui/editor/edit_text.h"

#include <algorithm>

// Empty rectangles get no special treatment: uniting with one at the origin pulls x0 and y0 to 0.
void LEditRect::Unite(const LEditRect& o) {
  x0 = std::min(x0, o.x0);
  y0 = std::min(y0, o.y0);
  x1 = std::max(x1, o.x1);
  y1 = std::max(y1, o.y1);
}

size_t LUtf8SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

uint64_t LUtf8PreviousStart(const std::string& text, uint64_t position) {
  position = std::min<uint64_t>(position, text.size());
  if (position == 0) return 0;
  uint64_t p = position - 1;
  // Continuation bytes (10xxxxxx) belong to the sequence before them.
  while (p > 0 && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80 && position - p < 4) --p;
  // At most four bytes back: from 10, p stops at 6 even if more continuation bytes precede it.
  return p;
}

uint64_t LUtf8NextEnd(const std::string& text, uint64_t position) {
  if (position >= text.size()) return text.size();
  // A sequence cut off by the end of the text ends there.
  return std::min<uint64_t>(position + LUtf8SequenceLength(static_cast<unsigned char>(text[position])), text.size());
}

std::string LUtf8Encode(uint32_t c) {
  std::string out;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    // For example 0xE9 becomes 0xC3 0xA9.
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
  return out;
}

std::vector<LDrawnEditToken> LTokenizeEditText(const std::string& text) {
  std::vector<LDrawnEditToken> tokens;
  const uint64_t n = text.size();
  uint64_t i = 0;
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    LDrawnEditToken token;
    token.start = i;
    if (c == '\t' || c == '\n' || c == '\r') {
      token.length = (c == '\r' && i + 1 < n && text[i + 1] == '\n') ? 2 : 1;
      token.isTab = c == '\t';
      token.isLineBreak = !token.isTab;
    } else {
      const bool blank = c <= 0x20;
      uint64_t j = i;
      while (j < n) {
        const unsigned char d = static_cast<unsigned char>(text[j]);
        // The first byte matches its own class, so a token has at least one byte and the outer
        // loop advances.
        if (d == '\t' || d == '\n' || d == '\r' || (d <= 0x20) != blank) break;
        j = blank ? j + 1 : LUtf8NextEnd(text, j);
      }
      token.length = j - i;
    }
    tokens.push_back(token);
    i += token.length;
  }
  return tokens;
}
