// Reading XML property lists over our XML tree.
#include "core/os/plist.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/text/xml.h"
#include "core/threads/process_interface.h"

namespace {

// Turns a parsed XML tree into a tree of LPlistValue, refusing the whole list at the first thing
// that does not fit. Both readers empty the holder and parse, and ReadDocument then finds the one
// value inside the plist element. ReadValue fills it, calling itself for the items of arrays and
// dictionaries and handing the text of simple elements to the number, date and Base64 parsers.
// Those parsers may leave partial results when they return false; ReadDocument clears the holder
// then, so a caller sees a complete tree or an empty value.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Null and empty text count as blank.
bool IsBlankText(const char* text) {
  for (const char* p = text ? text : ""; *p; p++)
    if (!IsBlank(*p)) return false;
  return true;
}

bool IsNamed(const LXMLElement* node, const char* name) { return node->name && strcmp(node->name, name) == 0; }

// Comments, processing instructions and blank text between elements.
bool IsIgnorable(const LXMLElement* node) {
  // Only blank text may be skipped. Other text is reported as not ignorable, which is how callers
  // come to refuse stray words between elements.
  if (node->IsText()) return IsBlankText(node->data);
  return IsNamed(node, "!--") || node->name[0] == '?';
}

// The character content of an element: its text and CDATA children joined;
// false when it holds an element.
bool GetContent(const LXMLElement* element, std::string& out) {
  // Text on the element itself comes first, then the children in order. A comment splits text
  // without ending it: "a", a comment and "b" give "ab". A processing instruction is not skipped
  // here, unlike in IsIgnorable, and makes the result false.
  out.clear();
  if (element->data) out += element->data;
  for (const LXMLElement* child = element->children.head; child; child = child->next) {
    if (child->IsText()) {
      if (child->data) out += child->data;
    } else if (IsNamed(child, "![CDATA[")) {
      for (const LXMLElement* part = child->children.head; part; part = part->next)
        if (part->IsText() && part->data) out += part->data;
    } else if (!IsNamed(child, "!--")) {
      return false;
    }
  }
  return true;
}

std::string Trim(const std::string& text) {
  size_t start = 0, end = text.size();
  while (start < end && IsBlank(text[start])) start++;
  while (end > start && IsBlank(text[end - 1])) end--;
  return text.substr(start, end - start);
}

bool ParseInteger(const std::string& raw, int64_t& out) {
  const std::string text = Trim(raw);
  if (text.empty()) return false;
  const char* p = text.c_str();
  const bool negative = *p == '-';
  // The sign is taken off here and the magnitude read unsigned, so that both ends of the int64_t
  // range can be checked exactly below.
  if (*p == '-' || *p == '+') p++;
  if (!*p) return false;
  // strtoull sets errno on overflow but does not reset it on success, so an old ERANGE would
  // otherwise refuse a good number.
  errno = 0;
  char* end = nullptr;
  const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
  if (hex && !isxdigit(static_cast<unsigned char>(p[2]))) return false;
  // strtoull would itself skip blanks and accept another sign, so a digit must come first: "--5"
  // and "- 5" stop here.
  if (!hex && !isdigit(static_cast<unsigned char>(*p))) return false;
  // The base is chosen explicitly, so a leading zero does not mean octal: "010" is 10.
  const unsigned long long magnitude = strtoull(p, &end, hex ? 16 : 10);
  if (errno == ERANGE || *end) return false;
  if (negative) {
    if (magnitude > 0x8000000000000000ull) return false;
    // The magnitude 9223372036854775808 is one more than INT64_MAX, so it cannot be cast and then
    // negated; INT64_MIN is given directly.
    out = magnitude == 0x8000000000000000ull ? INT64_MIN : -static_cast<int64_t>(magnitude);
  } else {
    if (magnitude > static_cast<unsigned long long>(INT64_MAX)) return false;
    out = static_cast<int64_t>(magnitude);
  }
  return true;
}

bool ParseReal(const std::string& raw, double& out) {
  const std::string text = Trim(raw);
  if (text.empty()) return false;
  char* end = nullptr;
  // strtod reads '.' whatever the locale's decimal mark: LC_NUMERIC stays "C".
  out = strtod(text.c_str(), &end);
  // The number must reach the end of the text: "1.5x" stops at the x. When nothing is converted,
  // end stays at the first character, which is not zero because the text is not empty.
  return *end == 0;
}

// "YYYY-MM-DDTHH:MM:SSZ", always UTC.
bool ParseDate(const std::string& raw, std::string& text, int64_t& seconds) {
  text = Trim(raw);
  // In the shape a 'd' stands for any digit and every other character for itself. Matching it
  // first fixes the length at 20, so the offsets read below are in range and hold digits.
  static const char kShape[] = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != sizeof(kShape) - 1) return false;
  for (size_t i = 0; i < text.size(); i++) {
    if (kShape[i] == 'd' ? !isdigit(static_cast<unsigned char>(text[i])) : text[i] != kShape[i]) return false;
  }
  const char* p = text.c_str();
  auto number = [p](int at, int length) {
    int value = 0;
    for (int i = 0; i < length; i++) value = value * 10 + (p[at + i] - '0');
    return value;
  };
  const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  // Days up to 31 pass here for every month; the length of the month is checked after timegm. A
  // leap second, written as 60, is refused.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return false;
  struct tm fields = {};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  const time_t value = timegm(&fields);
  // timegm moves 31 April to 1 May: such a day is no date.
  if (fields.tm_mday != day || fields.tm_mon != month - 1) return false;
  seconds = static_cast<int64_t>(value);
  return true;
}

int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Base64 with blanks and line breaks anywhere and '=' padding only at the
// end.
bool DecodeBase64(const std::string& text, std::vector<uint8_t>& out) {
  out.clear();
  uint32_t bits = 0;
  int count = 0, padding = 0;
  for (unsigned char c : text) {
    if (IsBlank(static_cast<char>(c))) continue;
    if (c == '=') {
      padding++;
      continue;
    }
    const int value = Base64Value(c);
    if (value < 0 || padding) return false;
    // Each character adds six bits. Four of them fill 24 bits, which leave as three bytes before
    // bits is reset, so nothing is shifted out of the 32.
    bits = (bits << 6) | static_cast<uint32_t>(value);
    if (++count == 4) {
      out.push_back(static_cast<uint8_t>(bits >> 16));
      out.push_back(static_cast<uint8_t>(bits >> 8));
      out.push_back(static_cast<uint8_t>(bits));
      bits = 0;
      count = 0;
    }
  }
  // One leftover character holds only six bits, less than a byte.
  if (count == 1 || padding > 2) return false;
  // Padding may be left out, but when present it must complete the last group of four: "RA" and
  // "RA==" pass, "RA=" does not.
  if (padding && (count + padding) % 4 != 0) return false;
  // Two leftover characters hold 12 bits, one byte and four spare bits. "RA" gives 17 * 64 + 0 =
  // 1088, and 1088 >> 4 is 68, the letter D. Three hold 18 bits, two bytes and two spare bits.
  if (count == 2) out.push_back(static_cast<uint8_t>(bits >> 4));
  if (count == 3) {
    out.push_back(static_cast<uint8_t>(bits >> 10));
    out.push_back(static_cast<uint8_t>(bits >> 2));
  }
  return true;
}

bool HasOnlyIgnorableChildren(const LXMLElement* element) {
  if (element->data && !IsBlankText(element->data)) return false;
  for (const LXMLElement* child = element->children.head; child; child = child->next)
    if (!IsIgnorable(child)) return false;
  return true;
}

// The element nesting is bounded by the XML reader, so this recursion is too.
bool ReadValue(const LXMLElement* element, LPlistValue& value) {
  value.Clear();
  std::string content;
  if (IsNamed(element, "dict")) {
    value.type = LPlistValue::kDictionary;
    if (element->data && !IsBlankText(element->data)) return false;
    const LXMLElement* child = element->children.head;
    // Each turn takes one key and the value after it. The dictionary may end only where a key
    // could start, so a last key without a value is refused.
    for (;;) {
      while (child && IsIgnorable(child)) child = child->next;
      if (!child) return true;
      if (!IsNamed(child, "key") || !GetContent(child, content)) return false;
      std::string key = content;
      child = child->next;
      while (child && IsIgnorable(child)) child = child->next;
      // Blank text has been skipped, so a text node here is stray words where a value element
      // belongs.
      if (!child || child->IsText()) return false;
      LPlistValue item;
      if (!ReadValue(child, item)) return false;
      child = child->next;
      size_t i = 0;
      while (i < value.keys.size() && value.keys[i] != key) i++;
      if (i < value.keys.size()) {
        // A repeated key replaces the value in place and keeps its first position. keys and items
        // stay the same length, and Find relies on that to pair them by index.
        value.items[i] = std::move(item);
      } else {
        value.keys.push_back(std::move(key));
        value.items.push_back(std::move(item));
      }
    }
  }
  if (IsNamed(element, "array")) {
    value.type = LPlistValue::kArray;
    if (element->data && !IsBlankText(element->data)) return false;
    for (const LXMLElement* child = element->children.head; child; child = child->next) {
      if (IsIgnorable(child)) continue;
      if (child->IsText()) return false;
      value.items.emplace_back();
      // The item is read in place. The nested call changes only that item's own vectors, so the
      // reference to it stays valid.
      if (!ReadValue(child, value.items.back())) return false;
    }
    return true;
  }
  if (IsNamed(element, "true") || IsNamed(element, "false")) {
    value.type = LPlistValue::kBoolean;
    value.boolean = IsNamed(element, "true");
    return HasOnlyIgnorableChildren(element);
  }
  // The elements from here on hold plain text, so a child element refuses them whatever their
  // name.
  if (!GetContent(element, content)) return false;
  if (IsNamed(element, "string")) {
    value.type = LPlistValue::kString;
    // Strings keep their blanks; the number and date parsers trim their own copy.
    value.text = content;
    return true;
  }
  if (IsNamed(element, "integer")) {
    value.type = LPlistValue::kInteger;
    return ParseInteger(content, value.integer);
  }
  if (IsNamed(element, "real")) {
    value.type = LPlistValue::kReal;
    return ParseReal(content, value.real);
  }
  if (IsNamed(element, "date")) {
    value.type = LPlistValue::kDate;
    return ParseDate(content, value.text, value.integer);
  }
  if (IsNamed(element, "data")) {
    value.type = LPlistValue::kData;
    return DecodeBase64(content, value.data);
  }
  return false;
}

bool ReadDocument(LPlistValue& holder, const LXMLDocument& document, const char* error) {
  // LPlistReadText does not look at a result from the parser, so a message in this buffer is what
  // marks its text as unreadable.
  if (error[0]) return false;
  const LXMLElement* plist = nullptr;
  for (const LXMLElement* node = document.children.head; node; node = node->next) {
    if (IsIgnorable(node) || IsNamed(node, "!DOCTYPE")) continue;
    // Refuses a second plist element, any other element and loose text at the top level.
    if (plist || !IsNamed(node, "plist")) return false;
    plist = node;
  }
  if (!plist || (plist->data && !IsBlankText(plist->data))) return false;
  const LXMLElement* root = nullptr;
  for (const LXMLElement* child = plist->children.head; child; child = child->next) {
    if (IsIgnorable(child)) continue;
    if (root || child->IsText()) return false;
    root = child;
  }
  if (!root || !ReadValue(root, holder)) {
    // ReadValue may have stored a type and some items before it failed.
    holder.Clear();
    return false;
  }
  return true;
}

}  // namespace

// The pointer leads into items, so it holds only until this value is changed, cleared or
// destroyed.
const LPlistValue* LPlistValue::Find(const char* key) const {
  if (type != kDictionary || !key) return nullptr;
  for (size_t i = 0; i < keys.size(); i++)
    if (keys[i] == key) return &items[i];
  return nullptr;
}

// The result tells an empty string (true) from a missing key or another type (false); out is empty
// in these cases.
bool LPlistValue::GetString(const char* key, std::string& out) const {
  out.clear();
  const LPlistValue* value = Find(key);
  if (!value || value->type != kString) return false;
  out = value->text;
  return true;
}

// Resets all fields, not just the one in use, so a reused holder keeps nothing from the value read
// before.
void LPlistValue::Clear() {
  type = kNone;
  text.clear();
  integer = 0;
  real = 0;
  boolean = false;
  data.clear();
  keys.clear();
  items.clear();
}

bool LPlistReadFile(LPlistValue& holder, const char* path) {
  holder.Clear();
  LXMLDocument document;
  LProcessInterfaceVoid job;
  // Starts as an empty string, so that ReadDocument's test of the first character is sound even if
  // nothing is written to it.
  char error[260] = {};
  if (document.LoadFromFile(job, path, error) != 0) return false;
  return ReadDocument(holder, document, error);
}

bool LPlistReadText(LPlistValue& holder, const char* text) {
  holder.Clear();
  // The holder is already empty here, so null text gives the same outcome as a malformed list.
  if (!text) return false;
  LXMLDocument document;
  char error[260] = {};
  document.LoadFromBuffer(text, error);
  return ReadDocument(holder, document, error);
}
