// Zip archives: our own reading of the central directory (with its ZIP64
// forms) and the safety check of every name it lists.
#include <string>

#include "core/os/archive.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = movra_fuzz::Folder() + "/archive.zip";
  movra_fuzz::WriteBytes(path, data, size);
  LZipArchive archive(path.c_str());
  LStringListTemplate<char> names;
  if (archive.ListEntries(names)) {
    for (uint64_t i = 0; i < names.GetCount(); i++) LZipEntryNameIsSafe(names[i]);
  } else {
    MOVRA_FUZZ_CHECK(names.GetCount() == 0);
  }
  return 0;
}
