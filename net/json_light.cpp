/*
 * Reads JSON text in one forward pass into linked lists of members, arrays and objects, and frees
 * those trees again. The readers call each other for nested containers and share one cursor, which
 * each moves to where its caller goes on. A reader that meets a character it cannot use leaves the
 * cursor on it, and the callers stop there too unless they can read it, while what was stored
 * before stays. The last two functions work on the core library's value tree and parse context
 * instead.
 */
#include "net/json_light.h"

#include <cstring>

#include "core/text/json.h"

namespace {

void SkipWhite(const char** p) {
  while (**p >= 1 && **p <= 32) ++*p;
}

void ParseObjectAt(const char** cursor, LJsonLightObject* object, int depth);
void ParseArrayAt(const char** cursor, LJsonLightArray* array, int depth);
bool ParseMemberAt(const char** cursor, LJsonLightMember* member, int depth);

template <typename T, typename Free>
void FreeList(T* first, Free free) {
  while (first) {
    // The link is read before the call because free deletes the node that holds it.
    T* next = first->next;
    free(first);
    first = next;
  }
}

// Walks to the tail, so the list keeps the order of the text, duplicate names included.
template <typename T>
void Append(T** head, T* item) {
  while (*head) head = &(*head)->next;
  *head = item;
}

bool ParseMemberAt(const char** cursor, LJsonLightMember* member, int depth) {
  const char* p = strchr(*cursor, '"');
  if (!p) {
    *cursor += strlen(*cursor);
    return false;
  }
  ++p;
  const char* close = strchr(p, '"');
  const size_t n = close ? size_t(close - p) : strlen(p);
  // 259 bytes and the final NUL fill the name field: a name of 300 bytes is cut to 259, yet the
  // cursor passes all 300.
  const size_t kept = n < 259 ? n : 259;
  memcpy(member->name, p, kept);
  member->name[kept] = 0;
  p += n;
  if (*p == '"') ++p;
  *cursor = p;
  // The cursor is already behind the name here. With an empty name, as in "":1, it rests on the
  // colon, which also ends the object around it.
  if (n == 0 || !*p) return false;
  SkipWhite(&p);
  if (*p == ':') ++p;
  SkipWhite(&p);
  if (*p == '{') {
    // The cursor stays on the brace, which no enclosing object accepts as a member, so the read
    // unwinds instead of recursing further.
    if (depth >= kLJsonLightMaximumDepth) {
      *cursor = p;
      return false;
    }
    member->object = new LJsonLightObject;
    ParseObjectAt(&p, member->object, depth + 1);
  } else if (*p == '[') {
    const char* q = p + 1;
    SkipWhite(&q);
    if (*q == '[') {
      // An array of arrays stays raw text, up to its closing bracket.
      int level = 1;
      const char* end = p + 1;
      for (; *end; ++end) {
        if (*end == '[') ++level;
        if (*end == ']' && --level == 0) break;
      }
      member->value.Append(q, uint64_t(end - q));
      p = *end ? end + 1 : end;
    } else {
      if (depth >= kLJsonLightMaximumDepth) {
        *cursor = p;
        return false;
      }
      member->array = new LJsonLightArray;
      ParseArrayAt(&p, member->array, depth + 1);
    }
  } else if (*p == '"') {
    ++p;
    if (!*p) {
      *cursor = p;
      return false;
    }
    const char* end = p;
    while (*end && !(*end == '"' && (end == p || end[-1] != '\\'))) ++end;
    member->value.Append(p, uint64_t(end - p));
    p = *end ? end + 1 : end;
  } else {
    const uint64_t used = LJsonLightCopyToken(p, " \t,}", &member->value);
    p += used;
    // An empty token drops the member but not the object: in {"a":,"b":1} the cursor rests on the
    // comma, and b is still read.
    if (used == 0) {
      *cursor = p;
      return false;
    }
  }
  *cursor = p;
  return true;
}

void ParseObjectAt(const char** cursor, LJsonLightObject* object, int depth) {
  const char* p = strchr(*cursor, '{');
  if (!p) {
    *cursor += strlen(*cursor);
    return;
  }
  ++p;
  for (;;) {
    SkipWhite(&p);
    if (*p == '"') {
      LJsonLightMember* member = new LJsonLightMember;
      // Even a failed read moves the cursor past the opening quote, so the loop cannot stay in one
      // place.
      if (ParseMemberAt(&p, member, depth))
        Append(&object->members, member);
      else
        LJsonLightMemberFree(member);
    } else if (*p == ',') {
      ++p;
    } else {
      break;
    }
  }
  if (*p == '}') ++p;
  *cursor = p;
}

void ParseArrayAt(const char** cursor, LJsonLightArray* array, int depth) {
  const char* p = strchr(*cursor, '[');
  if (!p) {
    *cursor += strlen(*cursor);
    return;
  }
  ++p;
  for (;;) {
    SkipWhite(&p);
    if (*p == '"') {
      LJsonLightMember* member = new LJsonLightMember;
      if (ParseMemberAt(&p, member, depth))
        Append(&array->members, member);
      else
        LJsonLightMemberFree(member);
    } else if (*p == ',') {
      ++p;
    } else if (*p == ']') {
      ++p;
      break;
    } else if (*p == '{' && depth < kLJsonLightMaximumDepth) {
      LJsonLightObject* object = new LJsonLightObject;
      ParseObjectAt(&p, object, depth + 1);
      Append(&array->objects, object);
    } else {
      break;
    }
  }
  *cursor = p;
}

}  // namespace

// Overwrites the pointers without freeing what they lead to, so use it on a new or already freed
// object.
void LJsonLightObjectInit(LJsonLightObject* object) { *object = LJsonLightObject(); }
void LJsonLightArrayInit(LJsonLightArray* array) { *array = LJsonLightArray(); }

void LJsonLightParseObject(const char** cursor, LJsonLightObject* object) { ParseObjectAt(cursor, object, 0); }
bool LJsonLightParseMember(const char** cursor, LJsonLightMember* member) { return ParseMemberAt(cursor, member, 0); }
void LJsonLightParseArray(const char** cursor, LJsonLightArray* array) { ParseArrayAt(cursor, array, 0); }

uint64_t LJsonLightCopyToken(const char* text, const char* delimiters, LStringLongTemplate<char>* out) {
  const size_t n = strcspn(text, delimiters);
  out->Append(text, n);
  return n;
}

// Frees the member itself as well, unlike the object and array versions, which empty a container
// its owner deletes.
void LJsonLightMemberFree(LJsonLightMember* member) {
  if (!member) return;
  LJsonLightArrayFree(member->array);
  delete member->array;
  if (member->object) LJsonLightObjectFree(member->object);
  delete member->object;
  delete member;
}

void LJsonLightArrayFree(LJsonLightArray* array) {
  if (!array) return;
  FreeList(array->objects, [](LJsonLightObject* o) {
    LJsonLightObjectFree(o);
    delete o;
  });
  FreeList(array->members, LJsonLightMemberFree);
  array->objects = nullptr;
  array->members = nullptr;
}

void LJsonLightObjectFree(LJsonLightObject* object) {
  if (!object) return;
  LJsonLightArrayFree(object->arraySlot);
  delete object->arraySlot;
  object->arraySlot = nullptr;
  FreeList(object->members, LJsonLightMemberFree);
  object->members = nullptr;
}

LJsonValue* LJsonFindMember(const LJsonValue& object, const char* name) {
  if (object.type != LJsonTypeObject || !name) return nullptr;
  // The result points into the tree and lasts no longer than the member that holds it.
  for (LJsonMember* m = object.members; m; m = m->next)
    if (strcmp(m->name, name) == 0) return &m->value;
  return nullptr;
}

void LJsonSkipToDelimiter(LJsonParseContext& context, const char* delimiters) {
  context.position += strcspn(context.position, delimiters);
}
