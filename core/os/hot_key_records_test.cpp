// Stored hot-key records in the settings store of a private user folder:
// numbering, look-ups, the editor's checks and the default set.
#include "core/os/hot_key_records.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "core/settings/settings.h"
#include "core/testing/test_support.h"

namespace {

// Runs the record functions against a settings store in a home folder made anew for each test, so
// each starts with no records and the numbers handed out are predictable. Records go in under the
// number from HotKeyAllocateRecordId and are then looked up by number, position, command or key.
// MaxId reads the stored counter directly, to show what those functions leave behind.
class HotKeyRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    movra_testing::MakeFreshHome("movra-hot-key-records");
    LSettingSetDomain(kLSettingApplicationDomain);
  }
  static std::string MaxId() {
    char text[260] = {};
    _LUserSettingGetString("Hotkey", "MaxID", "", text);
    return text;
  }
};

constexpr uint32_t kCtrl = 0x10000, kShift = 0x20000;
// The key number sits in the top byte, above the modifier bits, so Ctrl with F9 is 0x65000000 |
// 0x10000 = 0x65010000.
constexpr uint32_t Virtual(uint32_t key) { return key << 24; }
constexpr uint32_t kF5 = Virtual(0x60), kF9 = Virtual(0x65), kF3 = Virtual(0x63);

TEST_F(HotKeyRecordsTest, FreshStoreWritesRecordZeroAndReusesGaps) {
  EXPECT_EQ(MaxId(), "");
  const int first = HotKeyAllocateRecordId();
  EXPECT_EQ(first, 0);
  ASSERT_TRUE(HotKeyWriteRecord(first, kHotKeyRecord, kCtrl | kF9));
  // The counter is one above the highest number written, so record 0 alone gives 1.
  EXPECT_EQ(MaxId(), "1");
  for (int command : {kHotKeyPause, kHotKeyStop}) {
    const int number = HotKeyAllocateRecordId();
    ASSERT_TRUE(HotKeyWriteRecord(number, command, kCtrl | Virtual(0x61 + command)));
  }
  EXPECT_EQ(MaxId(), "3");
  ASSERT_TRUE(HotKeyDeleteRecord(1));
  EXPECT_EQ(HotKeyGetCommand(1), kHotKeyStop);  // positions follow the existing records
  // Records 0 and 2 are left, so position 1 is record 2 and position 2 is past the end, which
  // reads as command 0.
  EXPECT_EQ(HotKeyGetCommand(2), 0);
  // The gap at 1 is handed out before the new number 3, and as it lies below the counter, MaxID
  // stays at 3.
  EXPECT_EQ(HotKeyAllocateRecordId(), 1);
  EXPECT_EQ(MaxId(), "3");
  ASSERT_TRUE(HotKeyWriteRecord(1, kHotKeySnapshot, kCtrl | 'K'));
  EXPECT_EQ(HotKeyGetCommand(0), kHotKeyRecord);
  EXPECT_EQ(HotKeyGetCommand(1), kHotKeySnapshot);
  EXPECT_EQ(HotKeyGetCommand(2), kHotKeyStop);
  EXPECT_EQ(HotKeyFindRecordOfCommand(kHotKeyStop), 2);
  // A miss is -1 because 0 is a valid record number.
  EXPECT_EQ(HotKeyFindRecordOfCommand(kHotKeyZoom25), -1);
  EXPECT_EQ(HotKeyGetKeyOfCommand(kHotKeySnapshot), kCtrl | 'K');
  EXPECT_TRUE(HotKeyIsKeyUsed(kCtrl | 'K'));
  EXPECT_TRUE(HotKeyIsCommandAssigned(kHotKeyRecord));
  EXPECT_FALSE(HotKeyIsCommandAssigned(kHotKeyPause));
}

TEST_F(HotKeyRecordsTest, EditorChecks) {
  ASSERT_TRUE(HotKeyWriteRecord(HotKeyAllocateRecordId(), kHotKeyRecord, kCtrl | kF9));
  const struct {
    const char* what;
    // The key the edited record already holds, or 0 for a new record. It exempts that record from
    // both duplicate checks: Ctrl+F9 is in use when previous is 0 but valid when previous is
    // Ctrl+F9, and the same holds for the command Record.
    uint32_t key, previous;
    int command;
    int result;
  } cases[] = {
      {"no key", 0, 0, kHotKeyStop, kHotKeyNoKey},
      {"F5, a shortcut of the window", kF5, 0, kHotKeyStop, kHotKeyInUse},
      {"Shift+F5", kShift | kF5, 0, kHotKeyStop, kHotKeyValid},
      {"F3 alone", kF3, 0, kHotKeyStop, kHotKeyValid},
      {"A alone", 'A', 0, kHotKeyStop, kHotKeyNeedsModifier},
      {"Ctrl+Q", kCtrl | 'Q', 0, kHotKeyStop, kHotKeyReserved},
      {"Ctrl+Shift+Z", kCtrl | kShift | 'Z', 0, kHotKeyStop, kHotKeyReserved},
      {"Escape", Virtual(0x35), 0, kHotKeyStop, kHotKeyReserved},
      {"a key of another record", kCtrl | kF9, 0, kHotKeyStop, kHotKeyInUse},
      {"its own key, another command", kCtrl | kF9, kCtrl | kF9, kHotKeyStop, kHotKeyValid},
      {"a second key for Record", kCtrl | 'K', 0, kHotKeyRecord, kHotKeyCommandTaken},
      {"Record's own record, new key", kCtrl | 'K', kCtrl | kF9, kHotKeyRecord, kHotKeyValid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(HotKeyCheck(c.key, c.previous, c.command), c.result);
  }
  EXPECT_STREQ(HotKeyGetCheckMessage(kHotKeyValid), "");
  EXPECT_STRNE(HotKeyGetCheckMessage(kHotKeyReserved), "");
}

TEST_F(HotKeyRecordsTest, DefaultsKeepUserRecordsOutsideTheResetSet) {
  // Records 0 to 5; the user's Pause is record 4.
  const int commands[] = {kHotKeyRecord, kHotKeyStartNew, kHotKeyOpenRecordingList,
                          kHotKeyZoom50, kHotKeyPause,    kHotKeyZoom75};
  // The fresh store hands out 0 to 5 in array order, with the keys Ctrl+A to Ctrl+F.
  for (int i = 0; i < 6; i++) ASSERT_TRUE(HotKeyWriteRecord(HotKeyAllocateRecordId(), commands[i], kCtrl | ('A' + i)));
  // The reset frees records 0, 1, 2 and 5 and keeps 3 and 4. Of the freed numbers, Record then
  // takes 0, Stop takes 1 and Zoom 200% takes 5.
  ASSERT_TRUE(HotKeySetDefaults());
  int command = 0;
  uint32_t key = 0;
  ASSERT_TRUE(HotKeyReadRecord(4, &command, &key));
  EXPECT_EQ(command, kHotKeyPause);
  // The deleted numbers are taken again by the defaults, lowest first.
  ASSERT_TRUE(HotKeyReadRecord(5, &command, &key));
  EXPECT_EQ(command, kHotKeyZoom200);
  EXPECT_EQ(HotKeyFindRecordOfCommand(kHotKeyStop), 1);
  // This is 0x65010000, Ctrl with F9, in place of the Ctrl+A written above.
  EXPECT_EQ(HotKeyGetKeyOfCommand(kHotKeyRecord), 1694564352u);
  EXPECT_EQ(HotKeyFindRecordOfCommand(kHotKeyRecord), 0);
  const struct {
    int command;
    uint32_t key;
  } defaults[] = {{kHotKeyStop, 1828782080u},
                  {kHotKeySnapshot, 1862336512u},
                  {kHotKeyZoom200, 65586u},
                  {kHotKeyZoom100, 65585u},
                  {kHotKeyCenterOnCursor, 1728118784u}};
  // As examples of the values, 65586 is 0x10032, Ctrl with the character 2, and 1828782080 is
  // 0x6D010000, Ctrl with virtual key 0x6D.
  for (const auto& d : defaults) EXPECT_EQ(HotKeyGetKeyOfCommand(d.command), d.key) << d.command;
  int numbers[32];
  const int n = HotKeyListRecords(numbers, 32);
  // The six defaults, the user's Pause and Zoom 50% (record 3, outside the reset set).
  EXPECT_EQ(n, 8);
  EXPECT_EQ(HotKeyFindRecordOfCommand(kHotKeyZoom50), 3);
}

}  // namespace
