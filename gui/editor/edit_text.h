// The text pieces of the multi-line editor: UTF-8 stepping, the tokenizer,
// the rectangles, tokens, runs and lines of its layout, its font record and
// the text measurer it lays out with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Content coordinates in pixels: x0, y0, x1, y1.
struct LEditRect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  float Width() const { return x1 - x0; }
  float Height() const { return y1 - y0; }
  bool IsEmpty() const { return !(x1 > x0) || !(y1 > y0); }
  bool operator==(const LEditRect& o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
  bool operator!=(const LEditRect& o) const { return !(*this == o); }
  // Edges count as inside.
  bool Meets(const LEditRect& o) const { return !(o.x1 < x0 || o.x0 > x1 || o.y1 < y0 || o.y0 > y1); }
  void Unite(const LEditRect& o);
};

struct LDrawnEditToken {
  uint64_t start = 0;
  uint64_t length = 0;
  bool isLineBreak = false;
  bool isTab = false;
  float width = 0;
  float height = 0;
};

struct LDrawnEditRun {
  uint64_t start = 0;
  uint64_t length = 0;
  LEditRect rect;
};

struct LDrawnEditLine {
  std::vector<LDrawnEditRun> runs;
  LEditRect rect;
  uint64_t start = 0;
  uint64_t length = 0;
};

struct LDrawnEditSelectionRect {
  LEditRect rect;
  uint64_t line = 0;
};

// Font name (empty: the system font), size in pixels, tag (2 for a record
// the editor takes) and two fields carried along for the measurer.
struct LEditFontRecord {
  char name[260] = {};
  float size = 1.0f;
  int32_t tag = 2;
  float scale = 1.0f;
  int32_t flags = 0;
};
static_assert(sizeof(LEditFontRecord) == 276, "the font record of the property messages");

// Size of a piece of UTF-8 text in the editor's font.
class LEditTextMeasurer {
 public:
  virtual ~LEditTextMeasurer() = default;
  virtual void Measure(const char* text, size_t length, float& width, float& height) = 0;
};

// Bytes of the UTF-8 sequence starting with the byte (1 for a stray one).
size_t LUtf8SequenceLength(unsigned char lead);
// Start of the character before the position (0 at 0).
uint64_t LUtf8PreviousStart(const std::string& text, uint64_t position);
// End of the character at the position, at most the text length.
uint64_t LUtf8NextEnd(const std::string& text, uint64_t position);
// The code point as UTF-8.
std::string LUtf8Encode(uint32_t codePoint);

// Tokens of the text: each tab, line feed or carriage return on its own (a
// carriage return with a line feed is one), and between them maximal runs of
// blank bytes (0x00-0x20) and of other bytes; not measured.
std::vector<LDrawnEditToken> LTokenizeEditText(const std::string& text);
