// XML files: loading (byte-order marks, UTF-16 converted to UTF-8) and
// saving through a temporary file.
#include <string>

#include "core/text/xml.h"
#include "core/threads/process_interface.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = movra_fuzz::Folder() + "/input.xml";
  movra_fuzz::WriteBytes(path, data, size);
  LXMLDocument doc;
  LProcessInterfaceVoid job;
  char error[260] = {};
  const int result = doc.LoadFromFile(job, path.c_str(), error);
  MOVRA_FUZZ_CHECK(result == 0 || result == 2);
  const std::string saved = movra_fuzz::Folder() + "/saved.xml";
  if (doc.SaveToFile(saved.c_str())) {
    LXMLDocument back;
    back.LoadFromFile(job, saved.c_str(), error);
  }
  return 0;
}
