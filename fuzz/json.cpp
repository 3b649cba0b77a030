// JSON documents: the parser and the typed reads of every value.
#include <string>

#include "core/text/json.h"
#include "core/threads/process_interface.h"
#include "fuzz/fuzz_support.h"

namespace {

// Recurses through elements and members, calling every typed getter whatever the value's type, so
// mismatched reads run too.
void Visit(const LJsonValue& value, int depth) {
  MOVRA_FUZZ_CHECK(depth < 10000);
  value.GetInteger();
  value.GetReal();
  value.GetBoolean();
  value.GetString();
  for (uint64_t i = 0; i < value.GetElementCount(); i++) Visit(*value.GetElement(i), depth + 1);
  for (const LJsonMember* m = value.members; m; m = m->next) {
    // With duplicate names the look-up may find another member's value, so only a non-null answer
    // is required.
    MOVRA_FUZZ_CHECK(value.GetMemberValue(m->name) != nullptr);
    Visit(m->value, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  LJsonValue root;
  LJsonParseContext context;
  LProcessInterfaceVoid job;
  const int result = LJsonParseDocument(context, job, root, text.c_str());
  MOVRA_FUZZ_CHECK(result >= 0 && result <= 2);
  // Runs whatever the result was, so a parse that fails must still leave a root that can be
  // walked.
  Visit(root, 0);
  return 0;
}
