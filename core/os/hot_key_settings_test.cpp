// Stored hot keys read back from the settings store of a private user folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "core/os/hot_key.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"

namespace {

// Checks the path from stored text to registered keys: records are written to the store, read
// through the user settings reader and registered for a window. The window needs no handlers of
// its own, as no key is pressed.
class Window : public LHotKeyEventHandler {};

TEST(HotKeySettings, RecordsOfTheStore) {
  const std::string folder = movra_testing::MakeTempFolder("movra_hotkeys");
  ASSERT_FALSE(folder.empty());
  // The folder must be in place before the first settings call, so that the writes below land
  // there and not in the user's own configuration.
  setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  LSettingSetDomain(kLSettingApplicationDomain);

  const LHotKeySettingsReader reader = LHotKeyGetUserSettingsReader();
  EXPECT_TRUE(LHotKeysEnabled(reader));  // nothing stored
  // A MaxID of 5 makes the walk try 0 to 4. Records 1 and 3 are never written, so records 0, 2 and
  // 4 get the ids 0, 1 and 2.
  ASSERT_TRUE(LSharedSettingsRecord("Hotkey").SetString("MaxID", "5"));
  ASSERT_TRUE(LSharedSettingsRecord("Hotkey/0/")
                  .SetString("Key", std::to_string(0x10000 | (96u << 24)).c_str()));
  ASSERT_TRUE(LSharedSettingsRecord("Hotkey/2/").SetString("Key", "589906"));  // 0x90052
  ASSERT_TRUE(LSharedSettingsRecord("Hotkey/2/").SetString("Command", "1001"));
  ASSERT_TRUE(LSharedSettingsRecord("Hotkey/4/").SetString("Command", "1002"));  // no "Key"

  LHotKeyEventHandlerAppLevel appLevel;
  Window window;
  window.hotKeyAppLevel = &appLevel;
  EXPECT_EQ(window.RegisterStoredHotKeys(reader), 3);
  ASSERT_NE(appLevel.Find(&window, 0), nullptr);
  EXPECT_EQ(appLevel.Find(&window, 0)->key.code, 0x10000u | (96u << 24));
  ASSERT_NE(appLevel.Find(&window, 1), nullptr);
  EXPECT_EQ(appLevel.Find(&window, 1)->key.code, 0x90052u);
  EXPECT_EQ(appLevel.Find(&window, 2), nullptr);  // takes id 2 but registers nothing

  ASSERT_TRUE(LUserSettingSetString("Hotkey", "Enabled", "0"));
  EXPECT_FALSE(LHotKeysEnabled(reader));
  movra_testing::RemoveTree(folder);
}

}  // namespace
