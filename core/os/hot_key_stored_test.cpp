// Stored hot keys: walking the numbered records of "Hotkey" and the ids they
// get. No X server: registrations are kept without being grabbed.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "core/os/hot_key.h"

namespace {

// Settings as a map from full key paths to values, with the store's rule for
// joining a record path and a key.
class FakeSettings {
public:
  std::map<std::string, std::string> values;
  std::set<std::string> records;  // existing record paths, "Hotkey/2/"

  LHotKeySettingsReader Reader() {
    LHotKeySettingsReader reader;
    reader.getValue = [this](const char* record, const char* key,
                             LStringLongTemplate<char>& value) {
      auto found = values.find(Join(record, key));
      if (found == values.end()) {
        return false;
      }
      value = found->second.c_str();
      return true;
    };
    reader.testSubRecordExists = [this](const char* record, const char* name) {
      return records.count(Join(record, name) + "/") != 0;
    };
    return reader;
  }

  static std::string Join(const std::string& record, const std::string& key) {
    return !record.empty() && record.back() == '/' ? record + key : record + "/" + key;
  }
};

class Window : public LHotKeyEventHandler {
public:
  void OnHotKeyPressed(int id) override { pressed.push_back(id); }
  std::vector<int> pressed;
};

TEST(HotKeyStored, IdsFollowTheExistingRecords) {
  FakeSettings settings;
  settings.values["Hotkey/MaxID"] = "5";
  for (const char* n : {"0", "2", "4"}) {
    settings.records.insert(std::string("Hotkey/") + n + "/");
  }
  settings.values["Hotkey/0/Key"] = std::to_string(0x10000 | (96u << 24));  // command + F5
  settings.values["Hotkey/2/Key"] = std::to_string(0x90052);                // command + option + R
  settings.values["Hotkey/4/Key"] = std::to_string(0x100000 | (122u << 24));
  settings.values["Hotkey/1/Key"] = "12345";  // no record 1: never read

  LHotKeyEventHandlerAppLevel appLevel;
  Window window;
  window.hotKeyAppLevel = &appLevel;
  const LHotKeySettingsReader reader = settings.Reader();
  EXPECT_EQ(window.RegisterStoredHotKeys(reader), 3);
  ASSERT_NE(appLevel.Find(&window, 0), nullptr);
  EXPECT_EQ(appLevel.Find(&window, 0)->key.code, 0x10000u | (96u << 24));
  ASSERT_NE(appLevel.Find(&window, 1), nullptr);
  EXPECT_EQ(appLevel.Find(&window, 1)->key.code, 0x90052u);
  EXPECT_TRUE(appLevel.Find(&window, 1)->key.shifted);  // built as LKey(code, false)
  ASSERT_NE(appLevel.Find(&window, 2), nullptr);
  EXPECT_EQ(appLevel.Find(&window, 3), nullptr);
  EXPECT_EQ(appLevel.GetRegistrationCounter(), 3);

  // Events reach the owner by id; unknown ids are ignored.
  appLevel.EventHandler(LHotKeyEventHandlerAppLevel::kHotKeyPressed, 2);
  appLevel.EventHandler(LHotKeyEventHandlerAppLevel::kHotKeyPressed, 9);
  appLevel.EventHandler(LHotKeyEventHandlerAppLevel::kHotKeyReleased, 2);
  EXPECT_EQ(window.pressed, std::vector<int>{2});

  window.UnregisterStoredHotKeys(reader);
  EXPECT_EQ(appLevel.FindById(0), nullptr);
  EXPECT_EQ(appLevel.FindById(1), nullptr);
  EXPECT_EQ(appLevel.FindById(2), nullptr);
  EXPECT_EQ(appLevel.GetRegistrationCounter(), 3);  // never lowered
}

TEST(HotKeyStored, MissingKeysKeepTheirIds) {
  FakeSettings settings;
  settings.values["Hotkey/MaxID"] = "4";
  for (const char* n : {"0", "1", "3"}) {
    settings.records.insert(std::string("Hotkey/") + n + "/");
  }
  settings.values["Hotkey/0/Key"] = "0";     // no key
  settings.values["Hotkey/1/Key"] = "";      // empty reads as 0
  settings.values["Hotkey/3/Key"] = std::to_string(0x10000 | (97u << 24));
  LHotKeyEventHandlerAppLevel appLevel;
  Window window;
  window.hotKeyAppLevel = &appLevel;
  EXPECT_EQ(window.RegisterStoredHotKeys(settings.Reader()), 3);
  EXPECT_EQ(appLevel.FindById(0), nullptr);
  EXPECT_EQ(appLevel.FindById(1), nullptr);
  ASSERT_NE(appLevel.FindById(2), nullptr);  // the third record found
  EXPECT_EQ(appLevel.FindById(2)->key.code, 0x10000u | (97u << 24));
}

TEST(HotKeyStored, NoMaxIdMeansNoRecords) {
  FakeSettings settings;
  settings.records.insert("Hotkey/0/");
  settings.values["Hotkey/0/Key"] = "65";
  LHotKeyEventHandlerAppLevel appLevel;
  Window window;
  window.hotKeyAppLevel = &appLevel;
  EXPECT_EQ(window.RegisterStoredHotKeys(settings.Reader()), 0);
  EXPECT_EQ(appLevel.FindById(0), nullptr);
}

TEST(HotKeyStored, IteratorPaths) {
  FakeSettings settings;
  settings.values["Parent/MaxID"] = "3";
  settings.values["Slash/MaxID"] = "2";
  settings.records = {"Parent/1/", "Parent/2/", "Slash/0/"};
  LHotKeySettingsReader reader = settings.Reader();
  LSettingsNumberedRecordIterator records(reader, "Parent");
  ASSERT_TRUE(records.Next());
  EXPECT_EQ(records.GetIndex(), 1);
  EXPECT_STREQ(records.GetPath(), "Parent/1/");
  ASSERT_TRUE(records.Next());
  EXPECT_STREQ(records.GetPath(), "Parent/2/");
  EXPECT_FALSE(records.Next());
  EXPECT_FALSE(records.Next());
  LSettingsNumberedRecordIterator slash(reader, "Slash/");
  ASSERT_TRUE(slash.Next());
  EXPECT_STREQ(slash.GetPath(), "Slash/0/");
}

TEST(HotKeyStored, EnabledSwitch) {
  FakeSettings settings;
  EXPECT_TRUE(LHotKeysEnabled(settings.Reader()));
  settings.values["Hotkey/Enabled"] = "1";
  EXPECT_TRUE(LHotKeysEnabled(settings.Reader()));
  settings.values["Hotkey/Enabled"] = "0";
  EXPECT_FALSE(LHotKeysEnabled(settings.Reader()));
}

TEST(HotKeyStored, RegisteringAgainReplacesAndOwnersClearUp) {
  LHotKeyEventHandlerAppLevel appLevel;
  auto* window = new Window;
  window->hotKeyAppLevel = &appLevel;
  Window other;
  other.hotKeyAppLevel = &appLevel;
  EXPECT_FALSE(appLevel.Register(window, 7, LKey()));  // code 0: nothing
  EXPECT_EQ(appLevel.Find(window, 7), nullptr);
  appLevel.Register(window, 7, LKey(0x10000 | (96u << 24), false));
  appLevel.Register(window, 7, LKey(0x10000 | (97u << 24), false));
  appLevel.Register(&other, 7, LKey(0x10000 | (98u << 24), false));
  ASSERT_NE(appLevel.Find(window, 7), nullptr);
  EXPECT_EQ(appLevel.Find(window, 7)->key.code, 0x10000u | (97u << 24));
  EXPECT_EQ(appLevel.Find(window, 7)->serial, 1);
  appLevel.Unregister(window, 7);
  EXPECT_EQ(appLevel.Find(window, 7), nullptr);
  EXPECT_NE(appLevel.Find(&other, 7), nullptr);
  // A window that goes away takes its registrations with it.
  appLevel.Register(window, 8, LKey(0x10000 | (99u << 24), false));
  delete window;
  EXPECT_EQ(appLevel.FindById(8), nullptr);
  EXPECT_NE(appLevel.FindById(7), nullptr);
}

TEST(HotKeyStored, AWindowMayOutliveTheList) {
  // One window registered keys, the other none; the list goes first.
  Window registered, idle;
  {
    LHotKeyEventHandlerAppLevel appLevel;
    registered.hotKeyAppLevel = &appLevel;
    idle.hotKeyAppLevel = &appLevel;
    appLevel.Register(&registered, 1, LKey(0x10000 | (96u << 24), false));
  }
  EXPECT_EQ(registered.hotKeyAppLevel, nullptr);
  // The idle window still points at the gone list: it reads the stored keys
  // without registering them, and neither that nor its destruction touches
  // freed memory (the sanitizer would tell).
  FakeSettings settings;
  settings.values["Hotkey/MaxID"] = "1";
  settings.values["Hotkey/0/Key"] = "65536";
  settings.records.insert("Hotkey/0/");
  EXPECT_EQ(idle.RegisterStoredHotKeys(settings.Reader()), 1);
  EXPECT_EQ(idle.hotKeyAppLevel, nullptr);
  idle.UnregisterStoredHotKeys(settings.Reader());
}

}  // namespace
