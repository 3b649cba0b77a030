// The strict well-formedness check of XML text (see xml.h).
#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/xml.h"

namespace {

bool IsChar(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

bool IsSpace(uint32_t c) { return c == 0x20 || c == 0x9 || c == 0xA || c == 0xD; }

bool IsNameStart(uint32_t c) {
  return c == ':' || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(uint32_t c) {
  return IsNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Both lie above 0x10FFFF, so the character tests answer false for them without a check of their
// own. kEnd is the larger one, so a test for >= kBad catches either.
constexpr uint32_t kEnd = 0xFFFFFFFF;
constexpr uint32_t kBad = 0xFFFFFFFE;  // a byte sequence that is no UTF-8 character

// The UTF-8 character at p (before end) and its byte count; kBad for bytes
// that are no character (overlong forms and surrogates included).
uint32_t DecodeUTF8(const unsigned char* p, const unsigned char* end, int* bytes) {
  *bytes = 1;
  const unsigned char b0 = *p;
  if (b0 < 0x80) return b0;
  int n;
  uint32_t c, minimum;
  // C0 and C1 could only start overlong two-byte forms, and bytes from F5 on only values above
  // U+10FFFF, so they end in kBad, as a lone continuation byte does.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    c = b0 & 0x1F;
    minimum = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    c = b0 & 0x0F;
    minimum = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    c = b0 & 0x07;
    minimum = 0x10000;
  } else {
    return kBad;
  }
  if (end - p < n) return kBad;
  for (int i = 1; i < n; i++) {
    if ((p[i] & 0xC0) != 0x80) return kBad;
    // E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    c = (c << 6) | (p[i] & 0x3F);
  }
  // E0 9F BF comes out as 0x7FF, below the 0x800 where three-byte forms begin; ED A0 80 as 0xD800,
  // a surrogate.
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kBad;
  *bytes = n;
  return c;
}

// True when every character of the NUL-terminated text is an XML character
// in UTF-8, and at least U+0020 unless controls is set (TAB, LF, CR).
bool HoldsOnlyCharacters(const char* text, bool controls) {
  if (!text) return true;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = p + strlen(text);
  while (p < end) {
    int n;
    const uint32_t c = DecodeUTF8(p, end, &n);
    // IsChar leaves only TAB, LF and CR below 0x20, so controls decides about these three alone.
    if (c == kBad || !IsChar(c) || (c < 0x20 && !controls)) return false;
    p += n;
  }
  return true;
}

// One pass over the text with a cursor that moves forward only. Each parsing method starts at the
// cursor, takes what it recognises and returns false once Fail has recorded a problem, so callers
// just pass the false on. Next checks each character and keeps line and column; Expect, Name and
// SkipSpace are built on it. Names are held as views into the text, which therefore has to outlive
// the checker. An object serves for one Run, as position and failure are not reset.
class Checker {
 public:
  Checker(const char* text, uint64_t length, char* error) : p_(text), end_(text + length), error_(error) {}

  bool Run(LXMLCheckMode mode) {
    // The byte order mark is stepped over without Next, so the text after it still starts at
    // column 1.
    if (end_ - p_ >= 3 && memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
    // The byte after the name decides: a target such as xml-stylesheet belongs to an ordinary
    // processing instruction and must not be taken for the declaration.
    if (StartsWith("<?xml") && (end_ - p_ == 5 || IsSpace(Byte(5)) || Byte(5) == '?')) {
      if (!Declaration()) return false;
    }
    int roots = 0;
    for (;;) {
      SkipSpace();
      if (Failed()) return false;
      if (p_ >= end_) break;
      if (StartsWith("<!--")) {
        if (!Comment()) return false;
      } else if (StartsWith("<?")) {
        if (!ProcessingInstruction()) return false;
      } else if (StartsWith("<!DOCTYPE")) {
        return Fail("a document type declaration is not taken");
      } else if (StartsWith("<") && !StartsWith("</") && !StartsWith("<!")) {
        if (mode == LXMLCheckMode::Document && roots > 0) return Fail("a second root element");
        if (!Element()) return false;
        roots++;
      } else {
        return Fail("text or markup outside the elements");
      }
    }
    if (mode == LXMLCheckMode::Document && roots == 0) return Fail("no root element");
    return true;
  }

 private:
  // Gives 0 past the end as well as for a NUL byte in the text. Where the difference matters,
  // compare p_ with end_; Next refuses the NUL as U+0000.
  unsigned char Byte(ptrdiff_t ahead = 0) const {
    return p_ + ahead < end_ ? static_cast<unsigned char>(p_[ahead]) : 0;
  }
  bool StartsWith(const char* s) const {
    const size_t n = strlen(s);
    return size_t(end_ - p_) >= n && memcmp(p_, s, n) == 0;
  }
  bool Failed() const { return failed_; }

  // Keeps the first failure only, so a caller may add a general message after a precise one from
  // Next without replacing it. Returns false in every case, so that it can stand in a return
  // statement. The format attribute counts the hidden this as argument 1, hence 2 and 3.
  bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (failed_) return false;
    failed_ = true;
    if (!error_) return false;
    char message[200];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // The message holds at most 199 bytes and the text before it at most 48, so the 260 bytes are
    // enough.
    snprintf(error_, 260, "Ln %d, Col %d: not well-formed: %s", line_, column_, message);
    return false;
  }

  // The character at the cursor and its byte count; kEnd at the end, kBad
  // for bytes that are no UTF-8 character.
  uint32_t Peek(int* bytes) const {
    *bytes = 1;
    if (p_ >= end_) return kEnd;
    return DecodeUTF8(reinterpret_cast<const unsigned char*>(p_), reinterpret_cast<const unsigned char*>(end_), bytes);
  }

  // Takes the character at the cursor; kEnd at the end, kBad (and the
  // failure recorded) for one that is not allowed in XML text.
  uint32_t Next() {
    int n;
    const uint32_t c = Peek(&n);
    if (c == kEnd) return c;
    if (c == kBad) {
      Fail("bytes that are not UTF-8");
      return kBad;
    }
    if (!IsChar(c)) {
      Fail("the character U+%04X", unsigned(c));
      return kBad;
    }
    // Reached only for an allowed character. On failure the cursor stays, so the recorded position
    // is that of the offending character.
    p_ += n;
    // CR LF counts as one line break: the CR sees the LF ahead and only adds a column, then the LF
    // starts the new line. A CR alone starts it at once. Columns count characters, not bytes.
    if (c == '\n' || (c == '\r' && Byte() != '\n')) {
      line_++;
      column_ = 1;
    } else {
      column_++;
    }
    return c;
  }

  void SkipSpace() {
    while (p_ < end_ && IsSpace(Byte())) Next();
  }

  // Goes through Next to keep line and column right; one call per byte fits because the marks
  // passed in are ASCII. Where StartsWith has already matched, the result can be ignored.
  bool Expect(const char* s) {
    if (!StartsWith(s)) return Fail("'%s' expected", s);
    for (size_t i = strlen(s); i > 0; i--) Next();
    return true;
  }

  bool Name(std::string_view* out = nullptr) {
    const char* start = p_;
    int n;
    // At the end or on bad bytes Peek returns a value outside the name ranges, so this fails, and
    // the loop below stops there.
    if (!IsNameStart(Peek(&n))) return Fail("a name expected");
    Next();
    while (IsNameChar(Peek(&n))) Next();
    if (out) *out = std::string_view(start, size_t(p_ - start));
    return true;
  }

  // After '&': a predefined entity or a character reference, and its ';'.
  bool Reference() {
    Next();  // '&'
    if (Byte() == '#') {
      Next();
      const bool hex = Byte() == 'x';
      if (hex) Next();
      uint32_t value = 0;
      int digits = 0;
      for (;; digits++) {
        const unsigned char b = Byte();
        int d = -1;
        if (b >= '0' && b <= '9') d = b - '0';
        else if (hex && b >= 'a' && b <= 'f') d = b - 'a' + 10;
        else if (hex && b >= 'A' && b <= 'F') d = b - 'A' + 10;
        if (d < 0) break;
        // Stops growing once above 0x10FFFF, so a long run of digits cannot wrap round to an
        // allowed value: the largest result is 0x10FFFF * 16 + 15, which IsChar refuses.
        if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + uint32_t(d);
        Next();
      }
      if (digits == 0 || Byte() != ';') return Fail("a character reference without digits or ';'");
      if (!IsChar(value)) return Fail("a reference to a character XML does not allow");
      Next();
      return true;
    }
    std::string_view name;
    if (!Name(&name)) return false;
    if (Byte() != ';') return Fail("an entity reference without ';'");
    Next();
    static const std::string_view known[] = {"lt", "gt", "amp", "apos", "quot"};
    if (std::find(std::begin(known), std::end(known), name) == std::end(known))
      return Fail("the undeclared entity '%.60s'", std::string(name).c_str());
    return true;
  }

  bool Comment() {
    Expect("<!--");
    for (;;) {
      // Two hyphens are allowed only as part of the closing mark, so a comment ending in three
      // hyphens fails: after the first two comes another hyphen instead of the bracket.
      if (StartsWith("--")) {
        if (StartsWith("-->")) return Expect("-->");
        return Fail("'--' inside a comment");
      }
      if (Next() >= kBad) return Fail("an unfinished comment");
    }
  }

  bool ProcessingInstruction() {
    Expect("<?");
    std::string_view target;
    if (!Name(&target)) return false;
    // Setting bit 0x20 lowers ASCII letters, so the name is refused in every mix of case. A
    // declaration after leading white space ends up here too.
    if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l')
      return Fail("an XML declaration that is not at the start");
    if (!StartsWith("?>") && !IsSpace(Byte())) return Fail("a processing instruction without a blank after its name");
    for (;;) {
      if (StartsWith("?>")) return Expect("?>");
      if (Next() >= kBad) return Fail("an unfinished processing instruction");
    }
  }

  // A quoted value of the declaration; its text in out.
  bool DeclarationValue(std::string_view* out) {
    SkipSpace();
    if (!Expect("=")) return false;
    SkipSpace();
    const unsigned char quote = Byte();
    if (quote != '"' && quote != '\'') return Fail("a quoted value expected");
    Next();
    const char* start = p_;
    while (p_ < end_ && Byte() != quote) {
      if (Next() >= kBad) return false;
    }
    if (p_ >= end_) return Fail("an unfinished value");
    *out = std::string_view(start, size_t(p_ - start));
    Next();
    return true;
  }

  bool Declaration() {
    Expect("<?xml");
    // The items have to come in this order, and at moves only forward: standalone right after
    // version skips encoding, while version after encoding drives at up to 3 and is refused.
    const char* order[] = {"version", "encoding", "standalone"};
    int at = 0;
    for (;;) {
      const bool blank = IsSpace(Byte());
      SkipSpace();
      if (StartsWith("?>")) break;
      if (!blank) return Fail("a blank expected in the XML declaration");
      std::string_view name, value;
      if (!Name(&name) || !DeclarationValue(&value)) return false;
      while (at < 3 && name != order[at]) at++;
      if (at == 3) return Fail("an unknown or misplaced item in the XML declaration");
      // At least one digit must follow the point: 1.0 and 1.10 pass, a bare "1." does not.
      if (at == 0 && !(value.size() >= 3 && value.substr(0, 2) == "1." &&
                       value.find_first_not_of("0123456789", 2) == std::string_view::npos))
        return Fail("an XML version that is not 1.x");
      if (at == 1) {
        std::string lower(value);
        for (char& c : lower) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (lower != "utf-8" && lower != "utf8" && lower != "us-ascii")
          return Fail("an encoding other than UTF-8");
      }
      if (at == 2 && value != "yes" && value != "no") return Fail("standalone that is not yes or no");
      if (at == 0 && seenVersion_) return Fail("a repeated version");
      if (at == 0) seenVersion_ = true;
      at++;
    }
    if (!seenVersion_) return Fail("an XML declaration without a version");
    return Expect("?>");
  }

  // A start tag with its attributes; true with *empty set for "/>".
  bool StartTag(std::string_view* name, bool* empty) {
    Expect("<");
    if (!Name(name)) return false;
    std::vector<std::string_view>& names = attributeNames_;
    names.clear();
    for (;;) {
      // Noted before the white space is taken: the end of the tag needs none in front of it, but a
      // second attribute directly after a closing quote is refused.
      const bool blank = IsSpace(Byte());
      SkipSpace();
      if (StartsWith("/>")) {
        *empty = true;
        Expect("/>");
        break;
      }
      if (StartsWith(">")) {
        *empty = false;
        Expect(">");
        break;
      }
      if (p_ >= end_) return Fail("an unfinished start tag");
      if (!blank) return Fail("a blank expected between attributes");
      std::string_view attribute;
      if (!Name(&attribute)) return false;
      names.push_back(attribute);
      SkipSpace();
      if (!Expect("=")) return false;
      SkipSpace();
      const unsigned char quote = Byte();
      if (quote != '"' && quote != '\'') return Fail("an attribute value without quotes");
      Next();
      for (;;) {
        const unsigned char b = Byte();
        // Tested before b is used, since Byte gives 0 at the end too.
        if (p_ >= end_) return Fail("an unfinished attribute value");
        if (b == quote) break;
        if (b == '<') return Fail("'<' inside an attribute value");
        if (b == '&') {
          if (!Reference()) return false;
        } else if (Next() >= kBad) {
          return false;
        }
      }
      Next();
    }
    // Sorting puts equal names side by side, so one pass finds a repeat without comparing every
    // pair. The error position is then the end of the tag.
    std::sort(names.begin(), names.end());
    if (std::adjacent_find(names.begin(), names.end()) != names.end()) return Fail("an attribute given twice");
    return true;
  }

  // One element and everything inside it, with an explicit stack of the
  // open elements (no recursion, so depth costs no machine stack).
  bool Element() {
    std::vector<std::string_view> open;
    for (;;) {
      // At a '<' that starts an element.
      std::string_view name;
      bool empty = false;
      if (!StartTag(&name, &empty)) return false;
      if (!empty) {
        // The reader's own limit. Up to 1000 elements can be open; a self-closed one is never
        // pushed and so does not count.
        if (open.size() >= size_t(kLXMLMaximumDepth)) return Fail("elements nested too deeply");
        open.push_back(name);
      }
      // Content up to the next start tag, or the end of the outermost.
      for (;;) {
        if (open.empty()) return true;
        if (p_ >= end_) return Fail("the element <%.60s> is not closed", std::string(open.back()).c_str());
        const unsigned char b = Byte();
        if (b == '<') {
          if (StartsWith("</")) {
            Expect("</");
            std::string_view closing;
            if (!Name(&closing)) return false;
            SkipSpace();
            if (!Expect(">")) return false;
            if (closing != open.back())
              return Fail("</%.60s> closes <%.60s>", std::string(closing).c_str(), std::string(open.back()).c_str());
            open.pop_back();
          } else if (StartsWith("<!--")) {
            if (!Comment()) return false;
          } else if (StartsWith("<![CDATA[")) {
            Expect("<![CDATA[");
            while (!StartsWith("]]>")) {
              if (Next() >= kBad) return Fail("an unfinished CDATA section");
            }
            Expect("]]>");
          } else if (StartsWith("<?")) {
            if (!ProcessingInstruction()) return false;
          } else if (StartsWith("<!")) {
            return Fail("markup that is not allowed inside an element");
          } else {
            // Leaves the content loop with the cursor still on the '<', where StartTag expects it.
            break;  // a child element
          }
        } else if (b == '&') {
          if (!Reference()) return false;
        } else if (StartsWith("]]>")) {
          return Fail("']]>' in text");
        } else if (Next() >= kBad) {
          return false;
        }
      }
    }
  }

  const char* p_;
  const char* end_;
  char* error_;
  int line_ = 1;
  int column_ = 1;
  bool failed_ = false;
  bool seenVersion_ = false;
  std::vector<std::string_view> attributeNames_;
};

}  // namespace

bool LXMLIsWritableText(const char* text) { return HoldsOnlyCharacters(text, true); }

bool LXMLIsPlainText(const char* text) { return HoldsOnlyCharacters(text, false); }

bool LXMLCheckWellFormed(const char* text, uint64_t length, LXMLCheckMode mode, char* error) {
  // Cleared first, so that an accepted text leaves an empty message.
  if (error) error[0] = 0;
  if (text == nullptr) text = "";
  Checker checker(text, length, error);
  return checker.Run(mode);
}
