#include "core/diagnostics/fault_record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "core/diagnostics/thread_data.h"

namespace {

struct Stored {
  std::string section, key, value;
};
std::vector<Stored> gStored;

void Store(const char* section, const char* key, const char* value) { gStored.push_back({section, key, value}); }

std::string Value(const char* key) {
  char out[260];
  EXPECT_TRUE(LRDFaultGetValue(key, out));
  return out;
}

TEST(FaultRecord, StoresTheFourValuesInOrder) {
  char out[260];
  EXPECT_FALSE(LRDFaultGetValue("ID", out));
  LRDFaultSetStore(Store);
  time_t before = time(nullptr);
  LRDFAULT("Decoder lost its frame");
  time_t after = time(nullptr);
  ASSERT_EQ(gStored.size(), 4u);
  const char* keys[] = {"ID", "Time", "Thread", "CallStack"};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(gStored[i].section, "RDF");
    EXPECT_EQ(gStored[i].key, keys[i]);
  }
  EXPECT_EQ(gStored[0].value, "Decoder lost its frame");
  long long stamp = std::atoll(gStored[1].value.c_str());
  EXPECT_GE(stamp, static_cast<long long>(before));
  EXPECT_LE(stamp, static_cast<long long>(after));
  EXPECT_EQ(gStored[2].value, "Unnamed");
  // Six frames, no header.
  size_t lines = 1;
  for (char c : gStored[3].value) lines += c == '\n';
  EXPECT_EQ(lines, 6u) << gStored[3].value;
  EXPECT_EQ(gStored[3].value.find("Stack Dump"), std::string::npos);
  EXPECT_EQ(Value("ID"), "Decoder lost its frame");
  LRDFaultSetStore(nullptr);
}

TEST(FaultRecord, TextForms) {
  struct Case {
    std::function<void()> record;
    const char* id;
  } cases[] = {
      {[] { LRDFAULT(nullptr); }, "Unknown"},
      {[] { LRDFAULT(""); }, "Unknown"},
      {[] { LRDFAULT("Write failed", 12); }, "Write failed: 12"},
      {[] { LRDFAULTF("%s at %d%%", "stall", 95); }, "stall at 95%"},
  };
  for (const Case& c : cases) {
    c.record();
    EXPECT_EQ(Value("ID"), c.id);
  }
  std::string longText(1000, 'x');
  LRDFAULTF("%s", longText.c_str());
  EXPECT_EQ(Value("ID"), longText.substr(0, 259));  // the record keeps it all; the getter cuts
}

TEST(FaultRecord, ThreadNameFromTheTable) {
  std::thread([] {
    LDebugThreadDataStartThread("CAPT");
    LRDFAULT("on a named thread");
    LDebugThreadDataEndThread();
  }).join();
  EXPECT_EQ(Value("Thread"), "CAPT");
  EXPECT_EQ(Value("ID"), "on a named thread");
}

}  // namespace
