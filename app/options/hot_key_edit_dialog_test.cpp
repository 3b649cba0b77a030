// The hot-key editor (offscreen Qt): its checks keep it open with the
// reason, a valid key and command write the record.
#include "app/options/hot_key_edit_dialog.h"

#include <gtest/gtest.h>

#include "core/os/hot_key_records.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/window_test_app.h"

namespace {

constexpr uint32_t kShift = 0x20000, kF5 = 0x60000000u;

TEST(HotKeyEditDialog, ChecksThenWritesTheRecord) {
  LTestApp();
  movra_testing::MakeFreshHome("movra-hot-key-edit");
  LSettingSetDomain(kLSettingApplicationDomain);
  HotKeyEditDialog dialog;
  std::vector<int> checks;
  LTestScript([&] { return dialog.IsWindow(); }, {
                                                     [&] { dialog.SendCommand(kLCommandOK); },  // no key yet
                                                     [&] {
                                                       checks.push_back(dialog.lastCheck);
                                                       dialog.SetChosenKey(kF5);  // the window's own shortcut
                                                       dialog.SendCommand(kLCommandOK);
                                                     },
                                                     [&] {
                                                       checks.push_back(dialog.lastCheck);
                                                       dialog.SetChosenKey('A');  // no modifier
                                                       dialog.SendCommand(kLCommandOK);
                                                     },
                                                     [&] {
                                                       checks.push_back(dialog.lastCheck);
                                                       dialog.SetChosenKey(kShift | kF5);
                                                       dialog.SendCommand(kLCommandOK);
                                                     },
                                                 });
  EXPECT_TRUE(dialog.EditRecord(nullptr, -1));
  EXPECT_EQ(checks, (std::vector<int>{kHotKeyNoKey, kHotKeyInUse, kHotKeyNeedsModifier}));
  int command = -1;
  uint32_t key = 0;
  ASSERT_TRUE(HotKeyReadRecord(0, &command, &key));
  EXPECT_EQ(command, kHotKeyRecord);  // the first entry of the list
  EXPECT_EQ(key, kShift | kF5);

  // Editing the record: its own key is not "in use"; a second key for the
  // same command elsewhere is refused.
  ASSERT_TRUE(HotKeyWriteRecord(HotKeyAllocateRecordId(), kHotKeyStop, 0x10000 | 'K'));
  HotKeyEditDialog second;
  LTestScript([&] { return second.IsWindow(); }, {[&] { second.SendCommand(kLCommandOK); }});
  EXPECT_TRUE(second.EditRecord(nullptr, 0));
  EXPECT_EQ(second.lastCheck, kHotKeyValid);
  HotKeyEditDialog third;
  LTestScript([&] { return third.IsWindow(); }, {
                                                    [&] {
                                                      third.SetChosenKey(0x10000 | 'J');
                                                      third.SendCommand(kLCommandOK);
                                                    },
                                                    [&] { third.SendCommand(kLCommandCancel); },
                                                });
  EXPECT_FALSE(third.EditRecord(nullptr, -1));  // Record already has a key
  EXPECT_EQ(third.lastCheck, kHotKeyCommandTaken);
}

}  // namespace
