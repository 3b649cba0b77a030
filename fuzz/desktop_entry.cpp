// Desktop entries of installed programs: the keys read from any text hold
// no line break and no key holds '='; an entry found for a category is an
// application of that category, and the one file of a folder is found only
// then.
#include <sys/stat.h>
#include <stdlib.h>

#include <sstream>
#include <string>

#include "app/main/desktop_entries.h"
#include "fuzz/fuzz_support.h"

namespace {

bool ListHolds(const std::string& list, const std::string& item) {
  std::stringstream items(list);
  for (std::string one; std::getline(items, one, ';');)
    if (one == item) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const LDesktopEntryKeys keys = LReadDesktopEntryKeys(text);
  std::string type, categories, hidden, exec;
  for (const auto& [key, value] : keys) {
    MOVRA_FUZZ_CHECK(key.find('\n') == std::string::npos && value.find('\n') == std::string::npos);
    MOVRA_FUZZ_CHECK(key.find('=') == std::string::npos);
    if (key == "Type") type = value;
    if (key == "Categories") categories = value;
    if (key == "Hidden") hidden = value;
    if (key == "Exec") exec = value;
  }
  // The same text as the one entry of the desktop's folders.
  const std::string folder = movra_fuzz::Folder() + "/applications";
  mkdir(folder.c_str(), 0700);
  const std::string path = folder + "/entry.desktop";
  movra_fuzz::WriteBytes(path, data, size);
  setenv("XDG_DATA_HOME", movra_fuzz::Folder().c_str(), 1);
  setenv("XDG_DATA_DIRS", (movra_fuzz::Folder() + "/none").c_str(), 1);
  if (size > (size_t(1) << 20)) return 0;  // a file is read up to its first megabyte
  MOVRA_FUZZ_CHECK(LReadDesktopEntryFile(path.c_str()) == keys);
  const std::string found = LFindDesktopEntryByCategory("DiscBurning");
  const bool counts = type == "Application" && hidden != "true" && !exec.empty() && ListHolds(categories, "DiscBurning");
  MOVRA_FUZZ_CHECK(found == (counts ? path : std::string()));
  return 0;
}
