// Rich text as RTF: a text of UTF-8 runs with character styles, written as
// an RTF document and read back from one. The reader understands the
// character formatting of common RTF writers (bold, italic, underline,
// strike-through, font size, colour table, paragraphs, tabs, hex and
// Unicode escapes) and skips every destination it does not know.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LRichTextStyle {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  // Points; 0 keeps the default size.
  double pointSize = 0;
  // 0xRRGGBB, or -1 for the default colour.
  int32_t colour = -1;
  bool operator==(const LRichTextStyle&) const = default;
};

struct LRichTextRun {
  std::string text;  // UTF-8; line breaks are "\n"
  LRichTextStyle style;
};

// Writes the runs as an RTF document in the given font family.
std::string LRichTextToRTF(const std::vector<LRichTextRun>& runs, const char* fontFamily, double defaultPointSize);
// Reads an RTF document; runs of equal style are merged. False (runs
// empty) when the data is not RTF or its groups do not close.
bool LRichTextFromRTF(const char* data, size_t length, std::vector<LRichTextRun>& runs);
