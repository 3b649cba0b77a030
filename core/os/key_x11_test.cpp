// Keys against a real X server: the keyboard layout comes from it.
// test-labels: x11
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/os/key.h"
#include "core/testing/test_support.h"

namespace {

using movra_testing::ReadCommand;

class KeyX11 : public ::testing::Test {
protected:
  void SetUp() override {
    const char* display = getenv("DISPLAY");
    if (!display || !display[0]) {
      GTEST_SKIP() << "needs an X server (DISPLAY)";
    }
  }
};

TEST_F(KeyX11, LayoutComesFromTheServer) {
  // _XKB_RULES_NAMES(STRING) = "evdev", "pc105", "us", "", ""
  const std::string names = ReadCommand("xprop -root _XKB_RULES_NAMES");
  ASSERT_NE(names.find("_XKB_RULES_NAMES"), std::string::npos) << names;
  const size_t first = names.find('"');
  std::string fields[5];
  size_t at = first;
  for (int i = 0; i < 5 && at != std::string::npos; ++i) {
    const size_t end = names.find('"', at + 1);
    fields[i] = names.substr(at + 1, end - at - 1);
    at = names.find('"', end + 1);
  }
  ASSERT_FALSE(fields[2].empty()) << names;
  // All names null: the server's keyboard.
  LKeySelectKeyboardLayout(nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(LKeyGetKeyboardLayout(), nullptr);
  const uint16_t fromServer = LKeyTranslateVirtualKey(6, 0);  // the key right of left Shift
  ASSERT_TRUE(LKeySelectKeyboardLayout(fields[0].c_str(), fields[1].c_str(), fields[2].c_str(),
                                       fields[3].c_str(), fields[4].c_str()));
  EXPECT_EQ(LKeyTranslateVirtualKey(6, 0), fromServer);
  EXPECT_NE(fromServer, 0);
}

}  // namespace
