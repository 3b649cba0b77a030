// Preferences domain files: reading, and the promise of the store: a file
// that is not well-formed is never rewritten, and rewriting a sound file
// keeps every key and value it held.
#include <sys/stat.h>

#include <map>
#include <string>

#include "core/text/xml.h"
#include "fuzz/fuzz_support.h"
#include "core/settings/prefs.h"

namespace {

constexpr const char* kDomain = "fuzz.domain";
constexpr const char* kAddedKey = "fuzz/added";
// Line breaks, a control character, markup characters and a quote must all come back unchanged.
// The space after \x01 also ends the hex escape.
constexpr const char* kAddedValue = "v\r\n\x01 <&>\"";

// Whether the key list could be read goes to readable; each listed key must then yield a value.
std::map<std::string, std::string> ReadAll(bool* readable) {
  std::map<std::string, std::string> values;
  LStringListTemplate<char> keys;
  *readable = LPrefsCopyKeyList(kDomain, keys);
  for (uint64_t i = 0; i < keys.GetCount(); i++) {
    LStringLongTemplate<char> value;
    MOVRA_FUZZ_CHECK(LPrefsCopyValue(kDomain, keys[i], value));
    values[keys[i]] = value.GetText();
  }
  return values;
}

// Empty text counts as blank too, since the search then finds nothing and returns npos.
bool IsBlank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string config = movra_fuzz::Folder() + "/config";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  // mkdir creates one level at a time, so the parent has to come first.
  mkdir(config.c_str(), 0700);
  mkdir((config + "/movra").c_str(), 0700);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char path[260];
  MOVRA_FUZZ_CHECK(LPrefsGetDomainPath(path, kDomain));
  const std::string input(reinterpret_cast<const char*>(data), size);
  movra_fuzz::WriteBytes(path, data, size);
  // The file was replaced behind the store's back, so values cached from an earlier input must go
  // before reading.
  LPrefsFlushCache();

  bool readable = false;
  std::map<std::string, std::string> before = ReadAll(&readable);
  const bool set = LPrefsSetValue(kDomain, kAddedKey, kAddedValue);
  // Setting must succeed exactly when the key list could be read; a refusal must leave the file's
  // bytes untouched.
  MOVRA_FUZZ_CHECK(set == readable);
  if (!set) {
    MOVRA_FUZZ_CHECK(movra_fuzz::ReadBytes(path) == input);
    return 0;
  }
  MOVRA_FUZZ_CHECK(IsBlank(input) || LXMLCheckWellFormed(input.data(), input.size(), LXMLCheckMode::Document, nullptr));
  const std::string written = movra_fuzz::ReadBytes(path);
  MOVRA_FUZZ_CHECK(LXMLCheckWellFormed(written.data(), written.size(), LXMLCheckMode::Document, nullptr));
  // Assignment covers both cases: a key the input already held gets the new value, otherwise one
  // entry is added.
  before[kAddedKey] = kAddedValue;
  // Without this flush the comparison could be answered from memory instead of from the rewritten
  // file.
  LPrefsFlushCache();
  bool again = false;
  MOVRA_FUZZ_CHECK(ReadAll(&again) == before);
  MOVRA_FUZZ_CHECK(again);
  return 0;
}
