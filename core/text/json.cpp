/*
 * Reads JSON text into a tree of values in one forward pass over a NUL-terminated string.
 * LJsonParseDocument treats the whole text as the inside of an unnamed container; LJsonParseObject
 * reads the items there and calls itself for a nested bracket. Quoted text goes through
 * ScanString, LJsonUnescapeString and LJsonParseScalar in that order, bare text through ReadToken
 * and LJsonParseScalar. The shared context carries the position, the depth and the last error
 * text, from which the document reader builds its report. Members are separate allocations in a
 * linked list, while elements share one array that moves when it grows.
 */
#include "core/text/json.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/text/utf.h"
#include "core/threads/process_interface.h"

namespace {

// Decimal text to int64: leading blanks and control characters skipped, one
// sign, digits up to the first other character; values beyond the range stop
// at +9223372036854775807 (or its negation).
int64_t TextToInt64(const char* text) {
  // Unsigned bytes keep UTF-8 bytes above 127 from comparing as negative and being skipped as
  // blanks.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p && *p <= ' ') p++;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint64_t value = 0;
  const uint64_t limit = 9223372036854775807ull;
  for (; *p >= '0' && *p <= '9'; p++) {
    unsigned digit = *p - '0';
    // Tested before multiplying, so value never passes the limit. With value 922337203685477580 a
    // digit 7 still fits and gives the limit itself; with 8 the bound drops to 922337203685477579
    // and the value is held.
    if (value > (limit - digit) / 10) {
      value = limit;
      break;
    }
    value = value * 10 + digit;
  }
  return negative ? -int64_t(value) : int64_t(value);
}

void SetError(LJsonParseContext& context, const char* text) {
  snprintf(context.error, sizeof context.error, "%s", text);
}

// A colon, a quote and an opening bracket don't end a token, so "12:3" is read as one.
inline bool IsTokenEnd(char c) {
  return c == 0 || c == ',' || c == ']' || c == '}' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

inline void SkipBlanks(LJsonParseContext& context) {
  while (*context.position && static_cast<unsigned char>(*context.position) <= ' ') context.position++;
}

// Gives 0 to 15, or -1 for another character, the NUL included, so ReadUnit stops before it reads
// past the end of a text.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hexadecimal digits at p; -1 when one is out of range.
int ReadUnit(const char* p) {
  int unit = 0;
  for (int i = 0; i < 4; i++) {
    int d = HexDigit(p[i]);
    if (d < 0) return -1;
    unit = unit * 16 + d;
  }
  return unit;
}

// Scans a string that starts at the position (a double quote) and copies it
// with both quotes into out. False at the end of the text.
bool ScanString(LJsonParseContext& context, LStringLongTemplate<char>& out) {
  const char* start = context.position;
  const char* p = start + 1;
  while (*p != '"') {
    if (*p == 0) {
      // The position moves to the end of the text, so the reported column is where the closing
      // quote was missed.
      context.position = p;
      SetError(context, "String isn't delimited by double quote.");
      return false;
    }
    if (*p == '\\') {
      int skip = p[1] == 'u' ? 5 : 1;
      p++;
      for (int i = 0; i < skip && *p; i++) p++;
      continue;
    }
    p++;
  }
  out.Free();
  // The quotes stay on because LJsonParseScalar tells a string from a bare word by its first
  // character.
  out.Append(start, uint64_t(p + 1 - start));
  context.position = p + 1;
  return true;
}

// Reads a token from the position up to the next separator; at most 259
// bytes are kept.
void ReadToken(LJsonParseContext& context, char* token) {
  size_t n = 0;
  while (!IsTokenEnd(*context.position)) {
    // A longer token is cut but still passed over whole, so its tail isn't read as another value.
    // The buffer needs 260 bytes, one for the NUL.
    if (n < 259) token[n++] = *context.position;
    context.position++;
  }
  token[n] = 0;
}

void SkipComma(LJsonParseContext& context) {
  if (*context.position == ',') context.position++;
}

// The members of one container being read. Finding a member by name walks
// the list while it is short; past kIndexFrom members a name index is built
// and a tail pointer kept, so an object of n members reads in O(n), not
// O(n^2) (50,000 keys took a minute).
class MemberIndex {
 public:
  // A container may have members already; they are counted and the tail found, so new ones go
  // after them.
  explicit MemberIndex(LJsonValue& owner) : container(owner) {
    for (LJsonMember* m = container.members; m; m = m->next) {
      tail = m;
      count++;
    }
  }

  // The member named key (the first of that name), appended when missing.
  // The key is cut to the 259 bytes a member name holds before it is looked
  // up, so a repeated long key also finds its one member.
  LJsonMember* FindOrAppend(const char* fullKey) {
    // Sized from the name field itself, so the cut here and the cut in a stored name can't differ.
    char key[sizeof LJsonMember::name];
    snprintf(key, sizeof key, "%s", fullKey);
    LJsonMember* found = Find(key);
    if (found) return found;
    LJsonMember* member = new LJsonMember;
    memcpy(member->name, key, sizeof key);
    if (tail) tail->next = member;
    else container.members = member;
    tail = member;
    count++;
    // The view points into the member's own name, not into the local key. Members are allocated
    // one by one and stay where they are, so the view holds while the container keeps its members.
    if (indexed) byName.emplace(std::string_view(member->name), member);
    return member;
  }

 private:
  static constexpr uint64_t kIndexFrom = 16;

  LJsonMember* Find(const char* key) {
    // Built at the first lookup that finds 16 members, then kept up by FindOrAppend. Small objects
    // thus never pay for a hash table.
    if (!indexed && count >= kIndexFrom) {
      // emplace keeps the first member of a name, as GetMember finds it.
      for (LJsonMember* m = container.members; m; m = m->next) byName.emplace(std::string_view(m->name), m);
      indexed = true;
    }
    if (!indexed) return container.GetMember(key);
    auto it = byName.find(std::string_view(key));
    return it == byName.end() ? nullptr : it->second;
  }

  LJsonValue& container;
  LJsonMember* tail = nullptr;
  uint64_t count = 0;
  bool indexed = false;
  std::unordered_map<std::string_view, LJsonMember*> byName;
};

// The member named key, or a new element when the key is empty.
LJsonValue* TargetFor(LJsonValue& container, MemberIndex& members, const LStringLongTemplate<char>& key) {
  if (!key.IsEmpty()) return &members.FindOrAppend(key.GetText())->value;
  return container.AppendElement();
}

}  // namespace

LJsonValue::~LJsonValue() { Clear(); }

// Goes one call deeper for each level of nesting, but walks siblings in a loop, so a long list of
// members costs no stack.
void LJsonValue::Clear() {
  // The array is raw memory from operator new in which just the first count slots hold values, so
  // the destructors are called by hand before the memory is released.
  for (uint64_t i = 0; i < elements.count; i++) elements.data[i].~LJsonValue();
  ::operator delete(elements.data);
  elements.data = nullptr;
  elements.count = 0;
  elements.capacity = 0;
  while (members) {
    LJsonMember* next = members->next;
    delete members;
    members = next;
  }
  text.Free();
}

LJsonMember* LJsonValue::GetMember(const char* name) const {
  for (LJsonMember* m = members; m; m = m->next)
    if (strcmp(m->name, name) == 0) return m;
  return nullptr;
}

LJsonValue* LJsonValue::GetMemberValue(const char* name) const {
  LJsonMember* m = GetMember(name);
  return m ? &m->value : nullptr;
}

// Walks to the end of the list and doesn't look for an equal name, so a second member of one name
// can be added; GetMember then finds the first.
LJsonMember* LJsonValue::AppendMember(const char* name) {
  LJsonMember* member = new LJsonMember;
  snprintf(member->name, sizeof member->name, "%s", name);
  LJsonMember** link = &members;
  while (*link) link = &(*link)->next;
  *link = member;
  return member;
}

// Overwrites members and elements without freeing them, so this value must be empty, new or
// already moved from. The source gives up its pointers, otherwise both destructors would free the
// same nodes.
void LJsonValue::TakeFrom(LJsonValue& source) {
  type = source.type;
  numberKind = source.numberKind;
  payload = source.payload;
  text = std::move(source.text);
  members = source.members;
  elements.data = source.elements.data;
  elements.count = source.elements.count;
  elements.capacity = source.elements.capacity;
  source.type = LJsonTypeMoved;
  source.numberKind = 0;
  source.payload = {};
  source.members = nullptr;
  source.elements.data = nullptr;
  source.elements.count = 0;
  source.elements.capacity = 0;
}

// Capacities run 4, 8, 16 and so on. Growth moves the values to new memory, and pointers to
// elements taken earlier become invalid.
void LJsonValue::ReserveElements(uint64_t count) {
  if (count <= elements.capacity) return;
  // Geometric growth: appending n elements moves O(n) values in all.
  uint64_t capacity = elements.capacity ? elements.capacity * 2 : 4;
  if (capacity < count) capacity = count;
  LJsonValue* fresh = static_cast<LJsonValue*>(::operator new(capacity * sizeof(LJsonValue)));
  for (uint64_t i = 0; i < elements.count; i++) {
    // The slot is raw memory, so a value must be constructed in it before TakeFrom can assign to
    // its fields.
    new (&fresh[i]) LJsonValue;
    fresh[i].TakeFrom(elements.data[i]);
    elements.data[i].~LJsonValue();
  }
  ::operator delete(elements.data);
  elements.data = fresh;
  elements.capacity = capacity;
}

LJsonValue* LJsonValue::AppendElement() {
  ReserveElements(elements.count + 1);
  LJsonValue* value = new (&elements.data[elements.count]) LJsonValue;
  elements.count++;
  return value;
}

// The chosen value is moved out first, then each later one moves down a place into a slot just
// emptied. Removing index 1 of 10, 20, 30, 40 leaves 10, 30, 40 and a moved-from last slot, which
// is destroyed.
LJsonValue* LJsonValue::RemoveArrayElement(int index) {
  if (index < 0 || uint64_t(index) >= elements.count) return nullptr;
  LJsonValue* removed = new LJsonValue;
  removed->TakeFrom(elements.data[index]);
  for (uint64_t i = uint64_t(index); i + 1 < elements.count; i++) {
    elements.data[i].TakeFrom(elements.data[i + 1]);
  }
  elements.data[elements.count - 1].~LJsonValue();
  elements.count--;
  return removed;
}

// Clear runs before the move, so source must not lie inside this value's own tree: it would be
// freed before it is read.
void LJsonValue::Assign(LJsonValue& source) {
  if (&source == this) return;
  Clear();
  TakeFrom(source);
}

int64_t LJsonValue::GetInteger(int64_t fallback) const {
  if (type != LJsonTypeNumber) return fallback;
  if (numberKind == LJsonNumberInteger) return payload.integer;
  // Held at the ends of the range as integer texts are; 2^63 itself is
  // the first double beyond it.
  const double real = payload.real;
  // True only for NaN, which compares unequal to itself. It must be caught here, since it would
  // pass both range tests and reach the cast.
  if (real != real) return fallback;
  // Converting a double outside the int64 range is undefined in C++, so both ends are handled
  // before the cast.
  if (real >= 9223372036854775808.0) return INT64_MAX;
  if (real <= -9223372036854775808.0) return -INT64_MAX;
  return int64_t(real);
}

// An integer beyond 2^53 may be rounded, as a double can't hold each of them exactly.
double LJsonValue::GetReal(double fallback) const {
  if (type != LJsonTypeNumber) return fallback;
  return numberKind == LJsonNumberInteger ? double(payload.integer) : payload.real;
}

bool LJsonValue::GetBoolean(bool fallback) const {
  return type == LJsonTypeBoolean ? payload.boolean : fallback;
}

const char* LJsonValue::GetString(const char* fallback) const {
  return type == LJsonTypeString ? text.GetText() : fallback;
}

bool LJsonUnescapeString(LJsonParseContext& context, LStringLongTemplate<char>& text) {
  if (text.IsEmpty()) return true;
  const char* p = text.data;
  const char* end = text.data + text.length;
  LStringLongTemplate<char> out(text.length + 1);
  while (p < end) {
    char c = *p++;
    if (c != '\\') {
      out.AppendChar(c);
      continue;
    }
    if (p >= end) break;
    char e = *p++;
    switch (e) {
      case 'n': out.AppendChar('\n'); break;
      case 'r': out.AppendChar('\r'); break;
      case 't': out.AppendChar('\t'); break;
      case 'b': out.AppendChar('\b'); break;
      case 'f': out.AppendChar('\f'); break;
      case '"': out.AppendChar('"'); break;
      case '/': out.AppendChar('/'); break;
      case '\\': out.AppendChar('\\'); break;
      case 'u': {
        // Four characters must be left before ReadUnit may look at them; too few count as a bad
        // digit.
        int unit = end - p >= 4 ? ReadUnit(p) : -1;
        if (unit < 0) {
          SetError(context, "Character isn't in range [0; F]");
          return false;
        }
        p += 4;
        // The zeros end the text for the conversion, after one unit or after a pair.
        char16_t units[3] = {char16_t(unit), 0, 0};
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          int second = (end - p >= 6 && p[0] == '\\' && p[1] == 'u') ? ReadUnit(p + 2) : -1;
          if (second < 0) break;  // a high surrogate alone gives nothing
          units[1] = char16_t(second);
          p += 6;
        }
        char utf8[16];
        LCopyUTF8FromUnicode(utf8, units, sizeof utf8);
        out.Append(utf8);
        break;
      }
      default:
        break;  // an unknown escape gives nothing
    }
  }
  text = std::move(out);
  return true;
}

// Tries string, word, integer and real in that order. The value is cleared only once a kind is
// recognised, so a failed token leaves its old content. Callers turn empty tokens away first,
// because an empty text would pass as the integer 0.
bool LJsonParseScalar(LJsonParseContext& context, const char* text, LJsonValue& value) {
  size_t length = strlen(text);
  if (text[0] == '"') {
    if (length > 1 && text[length - 1] != '"') {
      SetError(context, "Text isn't bound by double quotes.");
      return false;
    }
    value.Clear();
    value.type = LJsonTypeString;
    value.text.Free();
    if (length > 2) value.text.Append(text + 1, length - 2);
    return true;
  }
  // Only the start of the word is compared, so "truex" reads as true.
  if (strncmp(text, "true", 4) == 0 || strncmp(text, "false", 5) == 0) {
    value.Clear();
    value.type = LJsonTypeBoolean;
    value.payload.boolean = text[0] == 't';
    return true;
  }
  if (strncmp(text, "null", 4) == 0) {
    value.Clear();
    value.type = LJsonTypeNull;
    return true;
  }
  // With no digit left to object to, a lone "-" also counts as all digits and reads as 0.
  const char* digits = text[0] == '-' ? text + 1 : text;
  bool allDigits = true;
  for (const char* p = digits; *p; p++) {
    if (*p < '0' || *p > '9') {
      allDigits = false;
      break;
    }
  }
  if (allDigits) {
    value.Clear();
    value.type = LJsonTypeNumber;
    value.numberKind = LJsonNumberInteger;
    value.payload.integer = TextToInt64(text);
    return true;
  }
  double real;
  // Takes the longest number at the start and ignores the rest: "12abc" gives 12. It also accepts
  // "nan" and "inf", hence the NaN test in GetInteger.
  if (sscanf(text, "%lf", &real) == 1) {
    value.Clear();
    value.type = LJsonTypeNumber;
    value.numberKind = LJsonNumberReal;
    value.payload.real = real;
    return true;
  }
  SetError(context, "Failed to parse value.");
  return false;
}

// Each round reads a key, a value or a nested container. A key is kept in key and keyRead until
// the next round gives it a value; without one, values become elements. Both kinds may stand in
// one container, as brackets are not matched by type. What was read before a stop or failure stays
// in the tree.
int LJsonParseObject(LJsonParseContext& context, LProcessInterface& job, LJsonValue& container, bool arrayContext) {
  LStringLongTemplate<char> key;
  bool keyRead = false;
  MemberIndex members(container);
  LStringLongTemplate<char> quoted;
  char token[260];
  for (;;) {
    // Stopping is asked between items, not between a key and its value.
    if (!keyRead && job.IsToStop()) return 1;
    SkipBlanks(context);
    char c = *context.position;
    // The end of the text closes the open containers, so "[1, [2, 3" reads like its closed form.
    if (c == 0) return 0;
    if (c == '}' || c == ']') {
      context.position++;
      SkipBlanks(context);
      SkipComma(context);
      return 0;
    }
    if (keyRead && c != '[' && c != '{') {
      // The value of a member.
      LJsonValue* target = TargetFor(container, members, key);
      key.Free();
      keyRead = false;
      if (c == '"') {
        if (!ScanString(context, quoted) || !LJsonUnescapeString(context, quoted)) return 2;
        if (!LJsonParseScalar(context, quoted.GetText(), *target)) return 2;
        while (!IsTokenEnd(*context.position)) context.position++;
      } else {
        ReadToken(context, token);
        if (token[0] == 0) return 2;
        if (!LJsonParseScalar(context, token, *target)) return 2;
      }
      SkipComma(context);
    } else if (c == '"') {
      if (!ScanString(context, quoted) || !LJsonUnescapeString(context, quoted)) return 2;
      SkipBlanks(context);
      // In an array a string is an element unless a colon follows; elsewhere it is a key even
      // without one, so {"a" 1} gives a member.
      if (!arrayContext || *context.position == ':') {
        const char* k = quoted.GetText();
        uint64_t n = quoted.GetLength();
        if (n > 1 && k[0] == '"' && k[n - 1] == '"') {
          key.Free();
          key.Append(k + 1, n - 2);
        } else {
          SetError(context, "Text isn't bound by double quotes.");
          key = quoted;
        }
        // The colon; anything else is left for the value (skipping it
        // unseen would lose a character of the input).
        if (*context.position == ':') context.position++;
        keyRead = true;
      } else {
        LJsonValue* element = container.AppendElement();
        if (!LJsonParseScalar(context, quoted.GetText(), *element)) return 2;
        SkipComma(context);
      }
    } else if (c == '[' || c == '{') {
      context.position++;
      LJsonValue* target = TargetFor(container, members, key);
      key.Free();
      keyRead = false;
      // The target may be the value of an earlier member of that name, whose old content must not
      // mix with the new.
      target->Clear();
      target->type = c == '[' ? LJsonTypeArray : LJsonTypeObject;
      // The root call runs at depth 0, so 512 containers may be open and the 513th fails. The
      // bound also limits the recursion in Clear when the tree is freed.
      if (context.depth >= kLJsonMaximumDepth) {
        SetError(context, "Nesting is too deep.");
        return 2;
      }
      context.depth++;
      // The target stays valid during the call, since nothing is appended to this container until
      // it returns.
      int result = LJsonParseObject(context, job, *target, c == '[');
      context.depth--;
      if (result != 0) return result;
    } else {
      LJsonValue* element = container.AppendElement();
      ReadToken(context, token);
      if (token[0] == 0) return 2;
      if (!LJsonParseScalar(context, token, *element)) return 2;
      SkipComma(context);
    }
    if (*context.position == 0) return 0;
  }
}

int LJsonParseDocument(LJsonParseContext& context, LProcessInterface& job, LJsonValue& root, const char* text) {
  context.position = text ? text : "";
  context.error[0] = 0;
  context.depth = 0;
  int result = LJsonParseObject(context, job, root, false);
  if (result == 1) return 1;
  if (result == 0) {
    // One element and no members means the text held one value. It is moved out to a separate node
    // before Assign, because Assign clears root and would free the element with it.
    if (root.elements.count == 1 && root.members == nullptr) {
      LJsonValue* only = root.RemoveArrayElement(0);
      root.Assign(*only);
      delete only;
      return 0;
    }
    // A lone member such as "a": 1 fails as well, but no text is set for it, and the report ends
    // after the colon.
    if (!(root.elements.count == 0 && root.members && root.members->next == nullptr))
      SetError(context, "Must be exactly one root value.");
  }
  // Line and column of the position: lines from 1 (CR, LF and CRLF each end
  // one), columns from 0.
  int line = 1, column = 0;
  const char* start = text ? text : "";
  // Counted only when a report is due, by going over the text again up to the position, so reading
  // itself keeps no line count. Columns count bytes, not characters.
  for (const char* p = start; p < context.position && *p; p++) {
    if (*p == '\r') {
      // CRLF is taken as one line end; without this step it would count as two lines.
      if (p + 1 < context.position && p[1] == '\n') p++;
      line++;
      column = 0;
    } else if (*p == '\n') {
      line++;
      column = 0;
    } else {
      column++;
    }
  }
  char message[520];
  snprintf(message, sizeof message, "Error near(%d:%d): %s", line, column, context.error);
  job.SetError(message);
  return 2;
}
