// The version documents of the maker's update server: the program's
// ("version=", "info=", "download=") and a component's ("version=",
// "sha256="). A component digest is accepted only as 64 lower-case hex
// digits, and the info text is a piece of the document of at most 259 bytes.
#include <string>

#include "app/services/server_documents.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  VersionCheckInfo info;
  const int r = VersionCheckParse(text.c_str(), &info);
  MOVRA_FUZZ_CHECK(r == 0 || r == 2);
  MOVRA_FUZZ_CHECK(info.info.size() <= 259);
  MOVRA_FUZZ_CHECK(info.info.empty() || text.find(info.info) != std::string::npos);
  double version = 0;
  std::string digest;
  const int c = LComponentParseVersionDocument(text.c_str(), &version, digest);
  MOVRA_FUZZ_CHECK(c == 0 || c == 2);
  if (c == 0) {
    MOVRA_FUZZ_CHECK(digest.size() == 64);
    for (char ch : digest) MOVRA_FUZZ_CHECK((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'));
  } else {
    MOVRA_FUZZ_CHECK(digest.empty());
  }
  return 0;
}
