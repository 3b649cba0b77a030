// Property lists in their XML form.
#include <string>

#include "core/os/plist.h"
#include "fuzz/fuzz_support.h"

namespace {

// The root is visited at depth 0 and the depth is checked before descending, so a tree nested
// 10000 levels below the root fails here.
void Visit(const LPlistValue& value, int depth) {
  MOVRA_FUZZ_CHECK(depth < 10000);
  if (value.type == LPlistValue::kDictionary) {
    MOVRA_FUZZ_CHECK(value.keys.size() == value.items.size());
    for (const std::string& key : value.keys) MOVRA_FUZZ_CHECK(value.Find(key.c_str()) != nullptr);
  }
  for (const LPlistValue& item : value.items) Visit(item, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reader takes a C string, so input after the first NUL byte is not parsed.
  const std::string text(reinterpret_cast<const char*>(data), size);
  LPlistValue holder;
  if (LPlistReadText(holder, text.c_str())) {
    Visit(holder, 0);
  } else {
    MOVRA_FUZZ_CHECK(holder.type == LPlistValue::kNone);
  }
  return 0;
}
