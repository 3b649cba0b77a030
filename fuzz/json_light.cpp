// The light JSON reader of token answers: any text gives a tree (maybe
// empty) without reading past the text's end, every name fits its field,
// and the tree is freed whole.
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/json_light.h"

namespace {

void Check(const LJsonLightObject* object, int depth);

void CheckMembers(const LJsonLightMember* m, int depth) {
  for (; m; m = m->next) {
    MOVRA_FUZZ_CHECK(strlen(m->name) <= 259 && m->name[0] != 0);
    if (m->object) Check(m->object, depth + 1);
    if (m->array) {
      for (const LJsonLightObject* o = m->array->objects; o; o = o->next) Check(o, depth + 1);
      CheckMembers(m->array->members, depth + 1);
    }
  }
}

void Check(const LJsonLightObject* object, int depth) {
  MOVRA_FUZZ_CHECK(depth <= kLJsonLightMaximumDepth + 1);
  CheckMembers(object->members, depth);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy
  const char* end = text.c_str() + strlen(text.c_str());
  {
    LJsonLightObject root;
    LJsonLightObjectInit(&root);
    const char* cursor = text.c_str();
    LJsonLightParseObject(&cursor, &root);
    MOVRA_FUZZ_CHECK(cursor >= text.c_str() && cursor <= end);
    Check(&root, 0);
    LJsonLightObjectFree(&root);
  }
  {
    LJsonLightArray array;
    LJsonLightArrayInit(&array);
    const char* cursor = text.c_str();
    LJsonLightParseArray(&cursor, &array);
    MOVRA_FUZZ_CHECK(cursor >= text.c_str() && cursor <= end);
    LJsonLightArrayFree(&array);
  }
  return 0;
}
