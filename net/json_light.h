// The forgiving single-pass JSON reader of the token answers, whose values
// stay raw text, and the member look-up on the core library's value tree.
// The light reader never fails: it keeps what it recognises and stops
// quietly where the text leaves its grammar.
#pragma once

#include <cstdint>

#include "core/base/string_long.h"

class LJsonValue;
struct LJsonParseContext;
struct LJsonLightArray;
struct LJsonLightObject;

struct LJsonLightMember {
  LJsonLightMember* next = nullptr;
  char name[260] = {};
  LStringLongTemplate<char> value;  // raw text of a string, number or literal
  LJsonLightArray* array = nullptr;
  LJsonLightObject* object = nullptr;
};

struct LJsonLightArray {
  LJsonLightObject* objects = nullptr;  // object elements
  LJsonLightMember* members = nullptr;  // elements that begin with a double quote
};

struct LJsonLightObject {
  LJsonLightObject* next = nullptr;      // next element of an array
  LJsonLightArray* arraySlot = nullptr;  // never filled by the reader
  LJsonLightMember* members = nullptr;
};

// Containers nested deeper than this are not read (the reader recurses).
inline constexpr int kLJsonLightMaximumDepth = 256;

void LJsonLightObjectInit(LJsonLightObject* object);
// Fills object from the first "{"; the cursor ends after the closing brace
// or where reading stopped.
void LJsonLightParseObject(const char** cursor, LJsonLightObject* object);
// Reads one member; false when nothing was stored.
bool LJsonLightParseMember(const char** cursor, LJsonLightMember* member);
void LJsonLightArrayInit(LJsonLightArray* array);
void LJsonLightParseArray(const char** cursor, LJsonLightArray* array);
// Copies up to the first delimiter; the count of characters passed.
uint64_t LJsonLightCopyToken(const char* text, const char* delimiters, LStringLongTemplate<char>* out);
// Frees the object's array slot and members (not the object itself).
void LJsonLightObjectFree(LJsonLightObject* object);
void LJsonLightArrayFree(LJsonLightArray* array);
void LJsonLightMemberFree(LJsonLightMember* member);

// The value of the first member of object whose name equals name byte for
// byte; null when none (or when object is not an object).
LJsonValue* LJsonFindMember(const LJsonValue& object, const char* name);
// Moves the context's position to the first character of delimiters, or to
// the end of the text.
void LJsonSkipToDelimiter(LJsonParseContext& context, const char* delimiters);
