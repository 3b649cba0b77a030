// A path look-up in the light JSON tree of a token answer: the first line
// is the path, the rest the answer. The look-up never reads outside the
// tree, finds no more text than the answer holds, and the bounded form
// gives a terminated prefix of the same value.
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/json_light.h"
#include "net/oauth2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t line = input.find('\n');
  const std::string path = input.substr(0, line).c_str();
  const std::string answer = line == std::string::npos ? "" : input.substr(line + 1).c_str();
  LJsonLightObject root;
  LJsonLightObjectInit(&root);
  const char* cursor = answer.c_str();
  LJsonLightParseObject(&cursor, &root);
  LStringLongTemplate<char> value;
  const bool found = LJsonLightGetString(&root, path.c_str(), value);
  MOVRA_FUZZ_CHECK(found || value.IsEmpty());
  MOVRA_FUZZ_CHECK(value.GetLength() <= answer.size());
  char small[8];
  MOVRA_FUZZ_CHECK(LJsonLightGetStringBuffer(&root, path.c_str(), small, sizeof small) == found);
  MOVRA_FUZZ_CHECK(strlen(small) < sizeof small);
  MOVRA_FUZZ_CHECK(strncmp(small, value.GetText(), strlen(small)) == 0);
  LJsonLightObjectFree(&root);
  return 0;
}
