// The notices file of the maker's update server: every line read as a
// record. Reading stops at the end of the input, each text field keeps its
// 259-byte limit, an action is one of the known codes, and reading the same
// line again gives the same record.
#include <cstdio>
#include <string>

#include "app/services/server_documents.h"
#include "fuzz/fuzz_support.h"

namespace {

bool Same(const LPushNotificationData& a, const LPushNotificationData& b) {
  return a.id == b.id && a.body == b.body && a.os == b.os && a.osmin == b.osmin && a.osmax == b.osmax &&
         a.button1.action == b.button1.action && a.button1.page == b.button1.page && a.button2.key == b.button2.key &&
         a.datemin == b.datemin;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!file) return 0;
  std::string line;
  size_t lines = 0;
  while (LPushNotificationReadLine(file, line)) {
    MOVRA_FUZZ_CHECK(++lines <= size);
    MOVRA_FUZZ_CHECK(line.find('\n') == std::string::npos && line.find('\r') == std::string::npos);
    LPushNotificationData record, again;
    bool usable = false, usableAgain = false;
    const bool read = LPushNotificationParse(line, record, &usable);
    MOVRA_FUZZ_CHECK(read == !line.empty());
    MOVRA_FUZZ_CHECK(record.id.size() <= 259 && record.body.size() <= 259 && record.datemin.size() <= 259);
    MOVRA_FUZZ_CHECK(record.button1.label.size() <= 259 && record.button2.key.size() <= 259);
    for (int action : {record.button1.action, record.button2.action}) MOVRA_FUZZ_CHECK(action >= -1 && action <= 3);
    MOVRA_FUZZ_CHECK(record.os >= -1 && record.os <= 2);
    LPushNotificationParse(line, again, &usableAgain);
    MOVRA_FUZZ_CHECK(Same(record, again) && usable == usableAgain);
  }
  fclose(file);
  return 0;
}
