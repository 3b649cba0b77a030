// The shared settings file: reading, and the promise of its store: a file
// that is not a well-formed sequence of elements is never rewritten, and a
// value set reads back exactly from a file that stays well-formed.
#include <string>

#include "core/settings/shared_settings.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("XDG_DATA_HOME", (movra_fuzz::Folder() + "/data").c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char path[260];
  LSharedSettingsGetPath(path);
  const std::string input(reinterpret_cast<const char*>(data), size);
  movra_fuzz::WriteBytes(path, data, size);

  LXMLDocument doc;
  const bool loaded = LSharedSettingsLoad(doc);
  char out[260];
  _LSharedSettingGetString("Software", "Ref", "default", out);

  // The value: a few bytes of the input (control characters included).
  std::string value = "v\r\n\t\x01";
  for (size_t i = 0; i < size && i < 16 && data[i] != 0; i++) value += char(data[i]);
  const bool set = LSharedSettingSetString("Fuzz", "Key", value.c_str());
  if (!set) {
    MOVRA_FUZZ_CHECK(!loaded);
    MOVRA_FUZZ_CHECK(movra_fuzz::ReadBytes(path) == input);
    return 0;
  }
  MOVRA_FUZZ_CHECK(loaded);
  const std::string written = movra_fuzz::ReadBytes(path);
  MOVRA_FUZZ_CHECK(LXMLCheckWellFormed(written.data(), written.size(), LXMLCheckMode::ElementSequence, nullptr));
  MOVRA_FUZZ_CHECK(_LSharedSettingGetString("Fuzz", "Key", "", out));
  MOVRA_FUZZ_CHECK(value == out);
  return 0;
}
