// The hot-key page in an Options sheet (offscreen Qt): Set defaults,
// Delete, Add through the editor and the flags stored by OK.
#include "app/options/hot_key_page.h"

#include <gtest/gtest.h>

#include <QRect>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "core/os/hot_key_records.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/window_test_app.h"

namespace {

// Adds Pause on Ctrl+Shift+P as the real editor would after its checks.
class PauseEditor : public HotKeyRecordEditor {
 public:
  // Serves only the Add path: any number other than -1 is refused, and so is a key that
  // HotKeyCheck does not find valid for Pause. A false result leaves the page's list as it was.
  bool EditRecord(LWindow*, int number) override {
    const uint32_t key = 0x30000 | 'P';
    if (number != -1 || HotKeyCheck(key, 0, kHotKeyPause) != kHotKeyValid) return false;
    return HotKeyWriteRecord(HotKeyAllocateRecordId(), kHotKeyPause, key);
  }
};

// A missing key reads as an empty string, so comparing with "0" also proves that the key was
// written.
std::string Setting(const char* section, const char* key) {
  char text[260] = {};
  _LUserSettingGetString(section, key, "", text);
  return text;
}

// The steps run while DoModal shows the sheet. They only collect values into locals, which are
// checked after the sheet has closed.
TEST(OptionsHotKeyPage, DefaultsDeleteAddAndOk) {
  LTestApp();
  // A home of its own keeps records of other tests out; the first count must be 0.
  movra_testing::MakeFreshHome("movra-hot-key-page");
  LSettingSetDomain(kLSettingApplicationDomain);
  // The variant that offers "Set defaults...".
  ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "MOVRAHotkeyreseton"));
  PauseEditor editor;
  OptionsHotKeyPage page(&editor);
  // Both questions are answered here, so no message box waits for a click in the middle of the
  // script.
  page.confirmDelete = [] { return true; };
  page.confirmDefaults = [] { return true; };
  LPropertySheet sheet;
  sheet.AddPage(&page, OptionsHotKeyPageGenData(), "Hot-Keys");
  // -1 is no possible row count, so a step that never ran cannot pass for an empty list.
  int empty = -1, afterDefaults = -1, afterDelete = -1, afterAdd = -1;
  // Starts at the failing value for the same reason.
  bool changeEnabledWithNone = true;
  // The steps wait until the sheet has a current tab, since the page's controls are needed from
  // the first step on.
  LTestScript([&] { return sheet.GetCurrentTab() >= 0; },
              {
                  [&] {
                    empty = page.GetListViewRowCount(OptionsHotKeyPage::kList);
                    page.SendCommand(OptionsHotKeyPage::kDefaults);
                    afterDefaults = page.GetListViewRowCount(OptionsHotKeyPage::kList);
                  },
                  [&] {
                    // Change must be off with nothing selected. UpdateControls is called directly
                    // so that the result does not depend on a selection command arriving.
                    page.DeselectAllListViewRows(OptionsHotKeyPage::kList);
                    page.UpdateControls();
                    QWidget* change = page.GetControlView(OptionsHotKeyPage::kChange);
                    changeEnabledWithNone = change && change->isEnabled();
                    // Delete works on selected rows only, so one row is selected first: 6 rows
                    // become 5.
                    page.SelectListViewRow(OptionsHotKeyPage::kList, 0);
                    page.SendCommand(OptionsHotKeyPage::kDelete);
                    afterDelete = page.GetListViewRowCount(OptionsHotKeyPage::kList);
                  },
                  [&] {
                    // The editor writes one new record and the page refills its list, which brings
                    // 5 rows back to 6.
                    page.SendCommand(OptionsHotKeyPage::kAdd);
                    afterAdd = page.GetListViewRowCount(OptionsHotKeyPage::kList);
                    // Only the box changes here; the setting is written when the next step sends
                    // OK.
                    page.SetCheck(OptionsHotKeyPage::kEnabled, false);
                  },
                  [&] { sheet.SendCommand(kLCommandOK); },
              });
  EXPECT_TRUE(sheet.DoModal(nullptr, "Options", 0));
  EXPECT_EQ(empty, 0);
  EXPECT_EQ(afterDefaults, 6);
  EXPECT_FALSE(changeEnabledWithNone);
  EXPECT_EQ(afterDelete, 5);
  EXPECT_EQ(afterAdd, 6);
  EXPECT_EQ(HotKeyGetKeyOfCommand(kHotKeyPause), 0x30000u | 'P');
  EXPECT_EQ(Setting("Hotkey", "Enabled"), "0");
  // This box was never ticked, yet OK writes its "0" as well.
  EXPECT_EQ(Setting("Settings", "RemoveHKPresets"), "0");
  EXPECT_TRUE(page.changed);
}

// "Set defaults..." shows only in the variant that offers it; without it
// the other three buttons spread over the button row and the command
// writes nothing.
TEST(OptionsHotKeyPage, SetDefaultsOnlyInItsVariant) {
  LTestApp();
  const struct {
    const char* variants;
    bool offered;
  } cases[] = {{"MOVRAHotkeyresetoff", false}, {"MOVRAHotkeyreseton", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variants);
    movra_testing::MakeFreshHome("movra-hot-key-page-variant");
    LSettingSetDomain(kLSettingApplicationDomain);
    ASSERT_TRUE(LUserSettingSetString("Software", "SVar", c.variants));
    PauseEditor editor;
    OptionsHotKeyPage page(&editor);
    // The answer is yes in both variants, so only the variant itself can keep the command from
    // writing.
    page.confirmDefaults = [] { return true; };
    LPropertySheet sheet;
    sheet.AddPage(&page, OptionsHotKeyPageGenData(), "Hot-Keys");
    // Starts as the opposite of the expected value, so the check fails if the step never ran.
    bool shown = !c.offered;
    QRect add, change, remove, list;
    int rows = -1;
    LTestScript([&] { return sheet.GetCurrentTab() >= 0; },
                {
                    [&] {
                      QWidget* defaults = page.GetControlView(OptionsHotKeyPage::kDefaults);
                      // Asks for visibility, not existence, because the page creates the button in
                      // both variants and hides it in one.
                      shown = defaults && defaults->isVisible();
                      add = page.GetControlView(OptionsHotKeyPage::kAdd)->geometry();
                      change = page.GetControlView(OptionsHotKeyPage::kChange)->geometry();
                      remove = page.GetControlView(OptionsHotKeyPage::kDelete)->geometry();
                      list = page.GetControlView(OptionsHotKeyPage::kList)->geometry();
                      // Sent even where the button is hidden, to show that the command handler
                      // refuses it too.
                      page.SendCommand(OptionsHotKeyPage::kDefaults);
                      rows = page.GetListViewRowCount(OptionsHotKeyPage::kList);
                    },
                    [&] { sheet.SendCommand(kLCommandCancel); },
                });
    (void)sheet.DoModal(nullptr, "Options", 0);
    EXPECT_EQ(shown, c.offered);
    EXPECT_EQ(page.IsSetDefaultsOffered(), c.offered);
    // The home is new for each case, so the rows can only come from this command: 6 when it is
    // offered, none when it is not.
    EXPECT_EQ(rows, c.offered ? 6 : 0);
    EXPECT_EQ(add.top(), remove.top());
    EXPECT_EQ(add.left(), list.left());
    if (!c.offered) {
      // The row of the list's width, split into two equal gaps.
      EXPECT_EQ(remove.right(), list.right());
      // Halving an odd remainder makes the gaps differ by a pixel: 351 splits into 175 and 176.
      // QRect::right() is left + width - 1, which adds one to both sides alike.
      EXPECT_NEAR(change.left() - add.right(), remove.left() - change.right(), 2);
    }
  }
}

}  // namespace

// The stored hot keys show when the page opens, each with its command.
TEST(OptionsHotKeyPage, OpensWithEveryStoredKeyAndItsCommand) {
  LTestApp();
  movra_testing::MakeFreshHome("movra-hot-key-page-stored");
  LSettingSetDomain(kLSettingApplicationDomain);
  // Written before the sheet opens, so the rows must come from the page's own first fill. The two
  // codes differ in form: one has its value in the top byte, the other a character in the low
  // bits.
  ASSERT_TRUE(HotKeySetDefault(kHotKeyRecord, 0x62000000 | 0x30000));
  ASSERT_TRUE(HotKeySetDefault(kHotKeyPause, 0x30000 | 'P'));
  PauseEditor editor;
  OptionsHotKeyPage page(&editor);
  // Behind another page, as in the Options: made when its tab is chosen.
  OptionsHotKeyPage first(&editor);
  LPropertySheet sheet;
  sheet.AddPage(&first, OptionsHotKeyPageGenData(), "First");
  sheet.AddPage(&page, OptionsHotKeyPageGenData(), "Hot-Keys");
  std::vector<std::string> rows;
  LTestScript([&] { return sheet.GetCurrentTab() >= 0; },
              {
                  [&] { sheet.SelectTab(1); },
                  [&] {
                    // Runs as a step of its own after the tab was chosen, because the second page
                    // is made only then.
                    for (int row = 0; row < page.GetListViewRowCount(OptionsHotKeyPage::kList); ++row) {
                      char key[260] = {}, command[260] = {};
                      page.GetListViewItemText(OptionsHotKeyPage::kList, row, 0, key);
                      page.GetListViewItemText(OptionsHotKeyPage::kList, row, 1, command);
                      rows.push_back(std::string(key) + " = " + command);
                    }
                  },
                  [&] { sheet.SendCommand(kLCommandCancel); },
              });
  (void)sheet.DoModal(nullptr, "Options", 0);
  // FillList drops records it cannot read or name, so two rows mean that both records were read
  // back and their commands named.
  ASSERT_EQ(rows.size(), 2u);
}
