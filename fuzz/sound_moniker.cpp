// Sound monikers as stored in settings: the mixer form's counts, lengths and
// names. Every name read lies within the text and none is empty.
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "media/sound/sound_moniker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  long count = 0;
  for (const std::string& name : LSoundMixerEntries(text.c_str(), &count)) {
    MOVRA_FUZZ_CHECK(!name.empty() && name.size() <= 260);
    MOVRA_FUZZ_CHECK(strstr(text.c_str(), name.c_str()) != nullptr);
  }
  return 0;
}
