// Lenient JSON reader: a tree of LJsonValue nodes. Separators are optional,
// containers left open at the end of the text are accepted, and the few
// failures carry a short message that the document reader reports with the
// line and column.
#pragma once

#include <cstdint>

#include "core/base/string_long.h"

class LProcessInterface;
struct LJsonMember;

enum : int {
  LJsonTypeMoved = 0,
  LJsonTypeNull = 1,
  LJsonTypeNumber = 2,
  LJsonTypeString = 3,
  LJsonTypeBoolean = 4,
  LJsonTypeArray = 5,
  LJsonTypeObject = 6,
};

enum : int {
  LJsonNumberReal = 1,
  LJsonNumberInteger = 2,
};

class LJsonValue {
 public:
  int type = LJsonTypeObject;
  int numberKind = 0;
  union {
    bool boolean;
    double real;
    int64_t integer;
  } payload = {};
  LStringLongTemplate<char> text;
  LJsonMember* members = nullptr;
  struct {
    LJsonValue* data = nullptr;
    uint64_t count = 0;
    uint64_t capacity = 0;
  } elements;

  LJsonValue() = default;
  ~LJsonValue();
  LJsonValue(const LJsonValue&) = delete;
  LJsonValue& operator=(const LJsonValue&) = delete;

  // The first member whose name equals name byte for byte, or null.
  LJsonMember* GetMember(const char* name) const;
  // Appends a member (an empty object) with the name cut to 259 bytes.
  LJsonMember* AppendMember(const char* name);
  // Appends a new empty object to the elements and returns it. Pointers to
  // elements stay valid only until the next append or removal.
  LJsonValue* AppendElement();
  // Moves element index out into a new value owned by the caller (null for
  // an index out of range); the others keep their order.
  LJsonValue* RemoveArrayElement(int index);
  // Moves source into this value; source is left with type 0 and empty.
  void Assign(LJsonValue& source);
  // Frees members, elements and text (type and payload stay).
  void Clear();

  uint64_t GetElementCount() const { return elements.count; }
  LJsonValue* GetElement(uint64_t index) const {
    return index < elements.count ? &elements.data[index] : nullptr;
  }
  // The value of a member, or null.
  LJsonValue* GetMemberValue(const char* name) const;
  // Typed reads with a fallback for another type. A real read as an
  // integer is cut toward zero and held within -(2^63 - 1) .. 2^63 - 1, as
  // integer texts are; NaN gives the fallback.
  int64_t GetInteger(int64_t fallback = 0) const;
  double GetReal(double fallback = 0) const;
  bool GetBoolean(bool fallback = false) const;
  const char* GetString(const char* fallback = "") const;

 private:
  void TakeFrom(LJsonValue& source);
  void ReserveElements(uint64_t count);
};

struct LJsonMember {
  LJsonValue value;
  LJsonMember* next = nullptr;
  char name[260] = {};
};

// Containers nested deeper than this fail to read ("Nesting is too deep."):
// the reader recurses once per level, and a hostile answer of a web service
// must not exhaust the stack.
inline constexpr int kLJsonMaximumDepth = 512;

struct LJsonParseContext {
  const char* position = "";
  char error[260] = {};
  int depth = 0;  // containers open around the position
};

// 0 read, 1 stopped, 2 failed. On failure the job receives
// "Error near(%d:%d): %s" with the line, the column and the error text.
int LJsonParseDocument(LJsonParseContext& context, LProcessInterface& job, LJsonValue& root, const char* text);
// Reads the items of one container whose opening bracket has been read.
int LJsonParseObject(LJsonParseContext& context, LProcessInterface& job, LJsonValue& container, bool arrayContext);
// Turns one token into a value.
bool LJsonParseScalar(LJsonParseContext& context, const char* text, LJsonValue& value);
// Resolves backslash escapes in place.
bool LJsonUnescapeString(LJsonParseContext& context, LStringLongTemplate<char>& text);
