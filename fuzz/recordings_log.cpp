// "recordings.log" as the main window reads and rewrites it: whatever the
// file holds, the rewrite keeps every entry but the first one of the
// recording's path, adds the new entry last, and turns a well-formed list
// into a well-formed list.
#include <string>
#include <vector>

#include "app/main/recordings_log.h"
#include "core/text/xml.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<LRecordingsLogEntry> before;
  LRecordingsLogParse(text.c_str(), before);
  const std::string path = before.empty() ? "/v/new & <one>.mp4" : before[before.size() / 2].fileName;
  const LRecordingsLogEntry entry{path, "2026-01-02 03:04:05", "Screen", "00:00:03.250"};
  std::string after;
  if (!LRecordingsLogChangeText(text.c_str(), entry, after)) return 0;
  const bool wellFormed = LXMLCheckWellFormed(text.data(), text.size(), LXMLCheckMode::ElementSequence, nullptr);
  if (wellFormed)
    MOVRA_FUZZ_CHECK(LXMLCheckWellFormed(after.data(), after.size(), LXMLCheckMode::ElementSequence, nullptr));
  std::vector<LRecordingsLogEntry> read;
  LRecordingsLogParse(after.c_str(), read);
  MOVRA_FUZZ_CHECK(!read.empty());
  MOVRA_FUZZ_CHECK(read.back().fileName == path && read.back().duration == entry.duration);
  if (wellFormed) {
    size_t removed = 0;
    for (const LRecordingsLogEntry& e : before) removed += removed == 0 && e.fileName == path;
    MOVRA_FUZZ_CHECK(read.size() == before.size() - removed + 1);
  }
  return 0;
}
