#include "core/text/rtf.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Writes one to four bytes depending on the size of c; 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one UTF-8 character at p (invalid bytes give U+FFFD, one byte).
uint32_t NextUtf8(const std::string& s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The lead byte tells how many bytes follow; a stray continuation byte (0x80 to 0xBF) gives 0
  // and is rejected below.
  int extra = b >= 0xF0 && b < 0xF8 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  if (b >= 0x80 && extra == 0) {
    ++i;
    return 0xFFFD;
  }
  // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for 1, 2 or 3
  // following bytes.
  uint32_t c = extra ? (b & (0x3F >> extra)) : b;
  // True when the text ends inside the sequence; for a single byte the added 1 keeps the test
  // false.
  if (i + extra >= s.size() + (extra ? 0 : 1)) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k <= extra; ++k) {
    const auto n = static_cast<unsigned char>(s[i + k]);
    if ((n & 0xC0) != 0x80) {
      // Only the lead byte is consumed, so the byte that broke the sequence is decoded again on
      // its own.
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (n & 0x3F);
  }
  i += static_cast<size_t>(extra) + 1;
  return c;
}

// Windows-1252 code points of the bytes 0x80 to 0x9F.
constexpr uint16_t kCp1252[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                  0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                  0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

uint32_t FromCp1252(unsigned byte) { return byte >= 0x80 && byte < 0xA0 ? kCp1252[byte - 0x80] : byte; }

// Emits only the differences, so from must be the style in effect at the end of out.
void WriteStyleChange(std::string& out, const LRichTextStyle& from, const LRichTextStyle& to,
                      const std::vector<int32_t>& colours, double defaultPointSize) {
  auto flag = [&out](bool was, bool is, const char* on, const char* off) {
    if (was != is) out += is ? on : off;
  };
  flag(from.bold, to.bold, "\\b", "\\b0");
  flag(from.italic, to.italic, "\\i", "\\i0");
  flag(from.underline, to.underline, "\\ul", "\\ulnone");
  flag(from.strikeOut, to.strikeOut, "\\strike", "\\strike0");
  if (from.pointSize != to.pointSize) {
    // \fs counts half points, rounded here: 10.5 points give \fs21.
    const double size = to.pointSize > 0 ? to.pointSize : defaultPointSize;
    out += "\\fs" + std::to_string(static_cast<int>(size * 2 + 0.5));
  }
  if (from.colour != to.colour) {
    // Index 0 is the default colour and table entries count from 1; a colour of -1 matches no
    // entry and keeps 0.
    int index = 0;
    for (size_t k = 0; k < colours.size(); ++k) {
      if (colours[k] == to.colour) index = static_cast<int>(k) + 1;
    }
    out += "\\cf" + std::to_string(index);
  }
  // The blank ends the last control word; without it, text starting with a letter or digit would
  // be read as part of that word.
  out += ' ';
}

}  // namespace

std::string LRichTextToRTF(const std::vector<LRichTextRun>& runs, const char* fontFamily, double defaultPointSize) {
  std::vector<int32_t> colours;
  for (const LRichTextRun& run : runs) {
    if (run.style.colour < 0) continue;
    bool known = false;
    for (int32_t c : colours) known = known || c == run.style.colour;
    if (!known) colours.push_back(run.style.colour);
  }
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\n{\\fonttbl\\f0\\fnil\\fcharset0 ";
  // The characters left out would end the font name, open or close a group, or start a control
  // word.
  for (const char* p = fontFamily ? fontFamily : ""; *p; ++p) {
    if (*p != ';' && *p != '{' && *p != '}' && *p != '\\') out += *p;
  }
  // The ';' right after \colortbl closes an empty entry 0, which stands for the default colour.
  out += ";}\n{\\colortbl;";
  for (int32_t c : colours) {
    char entry[48];
    std::snprintf(entry, sizeof entry, "\\red%d\\green%d\\blue%d;", (c >> 16) & 255, (c >> 8) & 255, c & 255);
    out += entry;
  }
  out += "}\n\\pard\\f0\\fs" + std::to_string(static_cast<int>(defaultPointSize * 2 + 0.5)) + ' ';
  // Matches what the header has just set up, so a first run in the default style needs no control
  // words.
  LRichTextStyle current;
  for (const LRichTextRun& run : runs) {
    if (!(run.style == current)) {
      WriteStyleChange(out, current, run.style, colours, defaultPointSize);
      current = run.style;
    }
    for (size_t i = 0; i < run.text.size();) {
      const uint32_t c = NextUtf8(run.text, i);
      if (c == '\n') {
        out += "\\par\n";
      } else if (c == '\t') {
        out += "\\tab ";
      } else if (c == '\\' || c == '{' || c == '}') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c >= 0x20 && c < 0x80) {
        out += static_cast<char>(c);
      } else if (c < 0x20) {
        // Other control characters, such as a carriage return, are dropped.
        continue;
      } else if (c < 0x10000) {
        out += "\\u" + std::to_string(static_cast<int16_t>(c)) + '?';
      } else {
        const uint32_t v = c - 0x10000;
        out += "\\u" + std::to_string(static_cast<int16_t>(0xD800 + (v >> 10))) + "?\\u" +
               std::to_string(static_cast<int16_t>(0xDC00 + (v & 0x3FF))) + '?';
      }
    }
  }
  out += "}";
  return out;
}

namespace {

// What '{' saves and the matching '}' restores. Nested groups start with a copy, so skip covers
// everything inside a skipped group and ends with it.
struct GroupState {
  LRichTextStyle style;
  bool skip = false;
  int unicodeSkip = 1;
};

// The data is borrowed and needs no NUL: p_ only moves forward and is compared with end_ before
// each read. Runs go straight into the caller's vector.
class RtfReader {
 public:
  RtfReader(const char* data, size_t length, std::vector<LRichTextRun>& runs) : p_(data), end_(data + length), runs_(runs) {}

  // Succeeds only at the brace that closes the outermost group and ignores what follows it;
  // running out of data first is a failure.
  bool Read() {
    if (end_ - p_ < 5 || std::strncmp(p_, "{\\rtf", 5) != 0) return false;
    std::vector<GroupState> stack;
    GroupState state;
    int depth = 0;
    while (p_ < end_) {
      const char c = *p_++;
      if (c == '{') {
        if (stack.size() > 4096) return false;
        stack.push_back(state);
        ++depth;
        continue;
      }
      if (c == '}') {
        if (stack.empty()) return false;
        // A high surrogate still waiting here cannot be paired across the end of the group, so it
        // becomes U+FFFD.
        FlushSurrogate();
        state = stack.back();
        stack.pop_back();
        if (--depth == 0) return true;
        continue;
      }
      if (c == '\\') {
        ControlWord(state);
        continue;
      }
      // Raw line breaks only lay out the file; those of the text come as control words or escaped
      // line breaks.
      if (c == '\r' || c == '\n') continue;
      if (!state.skip) Emit(state.style, static_cast<unsigned char>(c));
    }
    return false;
  }

 private:
  // Handles what follows a backslash that Read has consumed: a symbol, a hex escape, or a word
  // with an optional number. Style changes go into state and so end with the group.
  void ControlWord(GroupState& state) {
    if (p_ >= end_) return;
    const char c = *p_;
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      ++p_;
      if (c == '*') {
        state.skip = true;
      } else if (c == '\'') {
        unsigned value = 0;
        int digits = 0;
        while (digits < 2 && p_ < end_ && std::isxdigit(static_cast<unsigned char>(*p_))) {
          const char h = *p_++;
          // Setting bit 0x20 turns an upper-case letter into lower case, so 'E' and 'e' both give
          // 14.
          value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (h | 0x20) - 'a' + 10);
          ++digits;
        }
        if (pendingSkip_ > 0) {
          --pendingSkip_;
        } else if (!state.skip) {
          EmitCode(state.style, FromCp1252(value));
        }
      } else if (c == '\\' || c == '{' || c == '}') {
        if (!state.skip) Emit(state.style, static_cast<unsigned char>(c));
      } else if (c == '~') {
        if (!state.skip) EmitCode(state.style, 0xA0);
      } else if (c == '\n' || c == '\r') {
        if (!state.skip) Emit(state.style, '\n');
      }
      return;
    }
    std::string word;
    while (p_ < end_ && std::isalpha(static_cast<unsigned char>(*p_)) && word.size() < 32) word += *p_++;
    bool hasValue = false;
    long value = 0;
    bool negative = false;
    if (p_ < end_ && *p_ == '-') {
      negative = true;
      ++p_;
    }
    int digits = 0;
    while (p_ < end_ && std::isdigit(static_cast<unsigned char>(*p_))) {
      // Digits after the ninth are consumed but not added, which keeps the value within int.
      if (digits < 9) value = value * 10 + (*p_ - '0');
      ++digits;
      ++p_;
      hasValue = true;
    }
    if (negative) value = -value;
    // One blank after a control word belongs to it; further blanks are text.
    if (p_ < end_ && *p_ == ' ') ++p_;
    const int arg = static_cast<int>(value);

    // Groups opened by these words hold data other than body text, so their content is dropped up
    // to the closing brace.
    static const char* const kDestinations[] = {"fonttbl", "stylesheet", "info",   "pict",    "header", "footer",
                                                "object",  "listtable",  "themedata", "latentstyles", "xmlnstbl",
                                                "fldinst", "generator",  "rsidtbl", "listoverridetable", "datastore"};
    if (word == "colortbl") {
      ReadColourTable();
      return;
    }
    for (const char* d : kDestinations) {
      if (word == d) {
        state.skip = true;
        return;
      }
    }
    // From here on, words in a skipped group neither change the style nor emit text.
    if (state.skip) return;
    LRichTextStyle& s = state.style;
    if (word == "b") {
      // A bare \b switches on and \b0 off; the other toggles work alike.
      s.bold = !hasValue || arg != 0;
    } else if (word == "i") {
      s.italic = !hasValue || arg != 0;
    } else if (word == "ul") {
      s.underline = !hasValue || arg != 0;
    } else if (word == "ulnone") {
      s.underline = false;
    } else if (word == "strike") {
      s.strikeOut = !hasValue || arg != 0;
    } else if (word == "fs" && hasValue && arg > 0) {
      s.pointSize = arg / 2.0;
    } else if (word == "cf" && hasValue) {
      s.colour = arg > 0 && static_cast<size_t>(arg) <= colours_.size() ? colours_[static_cast<size_t>(arg) - 1] : -1;
    } else if (word == "plain") {
      s = LRichTextStyle();
    } else if (word == "par" || word == "line") {
      Emit(s, '\n');
    } else if (word == "tab") {
      Emit(s, '\t');
    } else if (word == "uc" && hasValue) {
      state.unicodeSkip = arg < 0 ? 0 : (arg > 8 ? 8 : arg);
    } else if (word == "u" && hasValue) {
      EmitCode(s, static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(arg))));
      pendingSkip_ = state.unicodeSkip;
      SkipFallback();
    } else if (word == "emdash") {
      EmitCode(s, 0x2014);
    } else if (word == "endash") {
      EmitCode(s, 0x2013);
    } else if (word == "bullet") {
      EmitCode(s, 0x2022);
    }
  }

  // Skips the fallback characters after \uN (plain characters or \'hh).
  void SkipFallback() {
    while (pendingSkip_ > 0 && p_ < end_) {
      if (*p_ == '\\' && p_ + 1 < end_ && p_[1] == '\'') {
        p_ += 2;
        for (int k = 0; k < 2 && p_ < end_ && std::isxdigit(static_cast<unsigned char>(*p_)); ++k) ++p_;
      } else if (*p_ == '{' || *p_ == '}' || *p_ == '\\') {
        // A brace or another control word ends the fallback early, so that Read still sees it and
        // the groups stay balanced.
        break;
      } else {
        ++p_;
      }
      --pendingSkip_;
    }
    pendingSkip_ = 0;
  }

  // Stops before the closing '}', which Read needs to restore the group state.
  void ReadColourTable() {
    int red = 0, green = 0, blue = 0;
    bool any = false;
    bool first = true;
    while (p_ < end_ && *p_ != '}') {
      const char c = *p_++;
      if (c == ';') {
        // A leading empty entry is not stored, which makes \cf1 the element 0; later empty ones
        // are stored as -1 to keep the numbering.
        if (!first || any) colours_.push_back(any ? (red << 16) | (green << 8) | blue : -1);
        first = false;
        red = green = blue = 0;
        any = false;
      } else if (c == '\\') {
        std::string word;
        while (p_ < end_ && std::isalpha(static_cast<unsigned char>(*p_)) && word.size() < 16) word += *p_++;
        // The mask after each digit keeps a long number from overflowing.
        int value = 0;
        while (p_ < end_ && std::isdigit(static_cast<unsigned char>(*p_))) value = (value * 10 + (*p_++ - '0')) & 0xFFFF;
        if (p_ < end_ && *p_ == ' ') ++p_;
        value &= 255;
        if (word == "red") red = value, any = true;
        if (word == "green") green = value, any = true;
        if (word == "blue") blue = value, any = true;
      }
    }
  }

  void Emit(const LRichTextStyle& style, unsigned char byte) {
    if (byte >= 0x80) {
      EmitCode(style, FromCp1252(byte));
      return;
    }
    FlushSurrogate();
    Append(style, std::string(1, static_cast<char>(byte)));
  }

  // Holds a high surrogate back until the next character: 0xD83D followed by 0xDE00 gives 0x10000
  // + (0x3D << 10) + 0x200 = 0x1F600. A low surrogate without a partner becomes U+FFFD, and any
  // other character first flushes a waiting high one.
  void EmitCode(const LRichTextStyle& style, uint32_t code) {
    if (code >= 0xD800 && code < 0xDC00) {
      FlushSurrogate();
      highSurrogate_ = code;
      return;
    }
    if (code >= 0xDC00 && code < 0xE000) {
      if (highSurrogate_) {
        code = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (code - 0xDC00);
        highSurrogate_ = 0;
      } else {
        code = 0xFFFD;
      }
    } else {
      FlushSurrogate();
    }
    std::string text;
    AppendUtf8(text, code);
    Append(style, text);
  }

  // Zero means that nothing is waiting, as held values are at least 0xD800.
  void FlushSurrogate() {
    if (!highSurrogate_) return;
    highSurrogate_ = 0;
    std::string text;
    AppendUtf8(text, 0xFFFD);
    Append(lastStyle_, text);
  }

  // Compares with the last run only, so equal styles merge even across group borders.
  void Append(const LRichTextStyle& style, const std::string& text) {
    lastStyle_ = style;
    if (!runs_.empty() && runs_.back().style == style) {
      runs_.back().text += text;
    } else {
      runs_.push_back({text, style});
    }
  }

  const char* p_;
  const char* end_;
  std::vector<LRichTextRun>& runs_;
  std::vector<int32_t> colours_;
  LRichTextStyle lastStyle_;
  uint32_t highSurrogate_ = 0;
  int pendingSkip_ = 0;
};

}  // namespace

bool LRichTextFromRTF(const char* data, size_t length, std::vector<LRichTextRun>& runs) {
  runs.clear();
  if (!data) return false;
  RtfReader reader(data, length, runs);
  if (reader.Read()) return true;
  // The reader fills runs as it goes, so a failure must discard what it has gathered.
  runs.clear();
  return false;
}
