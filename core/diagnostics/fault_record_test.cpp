/*
 * Checks the fault record from both ends: what the writer receives and what the copy in memory
 * gives back. The first test installs Store, which collects the calls in gStored; the others let
 * the values go to the settings store, which the environment has pointed at a temporary folder.
 * The record outlives each test, so a check sees the latest fault only. The last test also has a
 * separate process parse the stored file.
 */
#include "core/diagnostics/fault_record.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "core/diagnostics/thread_data.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "core/settings/prefs.h"

namespace {

// Every test of this program writes its settings into a private folder.
class PrivateSettingsFolder : public ::testing::Environment {
 public:
  // The test framework runs this before the first test, so the variables are set before any test
  // records a fault.
  void SetUp() override {
    root = movra_testing::MakeTempFolder("movra_fault");
    ASSERT_FALSE(root.empty());
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("MOVRA_SECRET_SERVICE", "0", 1);
  }
  void TearDown() override { movra_testing::RemoveTree(root); }
  std::string root;
};
::testing::Environment* const gSettingsFolder = ::testing::AddGlobalTestEnvironment(new PrivateSettingsFolder);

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
  // True only while nothing has been recorded in this process, so this test has to come before the
  // others that record.
  EXPECT_FALSE(LRDFaultGetValue("ID", out));
  LRDFaultSetStore(Store);
  // The stamp is taken somewhere between the two clock readings, so the check holds even if the
  // second changes during the call.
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
  // Line breaks separate the frames, so counting starts at 1: six frames have five breaks.
  for (char c : gStored[3].value) lines += c == '\n';
  EXPECT_EQ(lines, 6u) << gStored[3].value;
  EXPECT_EQ(gStored[3].value.find("Stack Dump"), std::string::npos);
  EXPECT_EQ(Value("ID"), "Decoder lost its frame");
  // Puts the settings store back, so later faults no longer reach gStored.
  LRDFaultSetStore(nullptr);
}

TEST(FaultRecord, TextForms) {
  // The record forms differ in their arguments, so each case wraps its call in a function and
  // gives only the resulting ID.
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
  // Longer than the 260 the formatting string starts with and than the getter's buffer, where 259
  // characters and the terminator fit.
  std::string longText(1000, 'x');
  LRDFAULTF("%s", longText.c_str());
  EXPECT_EQ(Value("ID"), longText.substr(0, 259));  // the record keeps it all; the getter cuts
}

TEST(FaultRecord, ThreadNameFromTheTable) {
  // The name belongs to the calling thread, so a thread of its own keeps the main one "Unnamed"
  // for the next test. Joining before the checks makes sure the record is complete.
  std::thread([] {
    LDebugThreadDataStartThread("CAPT");
    LRDFAULT("on a named thread");
    LDebugThreadDataEndThread();
  }).join();
  EXPECT_EQ(Value("Thread"), "CAPT");
  EXPECT_EQ(Value("ID"), "on a named thread");
}

// With no other writer installed the record goes to the settings store, as
// four keys of section "RDF" of the current user's domain; a later fault
// replaces it. The domain file is read back with Python's XML parser.
TEST(FaultRecord, GoesToTheSettingsStore) {
  LRDFaultSetStore(nullptr);
  LRDFAULT("Audio queue overflow", 3);
  char value[260];
  ASSERT_TRUE(_LUserSettingGetString("RDF", "ID", "", value));
  EXPECT_STREQ(value, "Audio queue overflow: 3");
  ASSERT_TRUE(_LUserSettingGetString("RDF", "Thread", "", value));
  EXPECT_STREQ(value, "Unnamed");
  ASSERT_TRUE(_LUserSettingGetString("RDF", "Time", "", value));
  EXPECT_EQ(value, Value("Time"));
  LStringLongTemplate<char> stack;
  ASSERT_TRUE(_LUserSettingGetString("RDF", "CallStack", "", stack));
  EXPECT_FALSE(stack.IsEmpty());
  // The settings store returns the whole stack while the getter stops at 259 characters, so the
  // longer one is cut to match.
  EXPECT_EQ(std::string(stack.GetText()).substr(0, 259), Value("CallStack"));

  // A second fault with another text and thread name: if any old value stayed in the file, the
  // line printed below would differ.
  std::thread([] {
    LDebugThreadDataStartThread("ENCD");
    LRDFAULT("Encoder stalled");
    LDebugThreadDataEndThread();
  }).join();

  char path[260];
  ASSERT_TRUE(LPrefsGetDomainPath(path, LSettingGetDomain()));
  // The script takes each key and value either from the plain attribute or from the
  // percent-encoded one, and prints ID, thread, whether the time is all digits, and the number of
  // stack lines, joined by '|'.
  const std::string command =
      "/usr/bin/python3 -c \"import sys, urllib.parse, xml.etree.ElementTree as E\n"
      "v = {}\n"
      "for e in E.parse(sys.argv[1]).getroot():\n"
      "  k = e.get('key') or urllib.parse.unquote(e.get('pkey'))\n"
      "  v[k] = e.get('value') if e.get('value') is not None else urllib.parse.unquote(e.get('pvalue'))\n"
      "print(v['RDF/ID'] + '|' + v['RDF/Thread'] + '|' + str(v['RDF/Time'].isdigit()) + '|' + "
      "str(len(v['RDF/CallStack'].split(chr(10)))))\" '" +
      std::string(path) + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[512] = {};
  const bool read = fgets(line, sizeof line, pipe) != nullptr;
  // The pipe is closed before read is asserted, so the child is waited for even when it printed
  // nothing.
  EXPECT_EQ(pclose(pipe), 0);
  ASSERT_TRUE(read);
  // Read again, because the stack fetched earlier belongs to the first fault.
  ASSERT_TRUE(_LUserSettingGetString("RDF", "CallStack", "", stack));
  size_t lines = 1;
  for (const char* c = stack.GetText(); *c; c++) lines += *c == '\n';
  // With a single line the comparison below could not show that line breaks survive the trip
  // through the file.
  EXPECT_GE(lines, 2u);
  EXPECT_EQ(std::string(line), "Encoder stalled|ENCD|True|" + std::to_string(lines) + "\n");
}

}  // namespace
