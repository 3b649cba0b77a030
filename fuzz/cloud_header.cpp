// A header block of an answer: a value found is a piece of one line of the
// block, without the line's end and without blanks at either end.
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/cloud_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string head = std::string(reinterpret_cast<const char*>(data), size).c_str();
  for (const char* name : {"Location", "Content-Length", "Transfer-Encoding", "Upload-Offset"}) {
    LStringLongTemplate<char> value;
    if (!LCloudHeaderValue(head.c_str(), name, value)) {
      MOVRA_FUZZ_CHECK(value.IsEmpty());
      continue;
    }
    const std::string v = value.GetText();
    MOVRA_FUZZ_CHECK(v.find('\n') == std::string::npos);
    MOVRA_FUZZ_CHECK(v.empty() || (v.front() != ' ' && v.back() != ' ' && v.back() != '\r'));
    MOVRA_FUZZ_CHECK(head.find(v) != std::string::npos);
  }
  return 0;
}
