/*
 * Exercises the text-carrying list calls on a real dialog window, checking the selection and the
 * texts read back. The fixture starts each test with a disabled, empty list and clears the texts
 * before destroying the window, because clearing does nothing without a live window.
 */
#include "gui/controls/pull_down_texts.h"

#include <gtest/gtest.h>

#include "gui/controls/controls.h"
#include "gui/window/window_test_app.h"

namespace {

class PullDownTextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp();
    ASSERT_TRUE(window.CreateDialogWindow(300, 200));
    ASSERT_NE(window.CreatePullDownListAt(kId, 10, 10, 200, 22), nullptr);
    window.EnableControl(kId, false);
  }
  void TearDown() override {
    LPullDownClearWithTexts(list);
    window.Destroy();
  }
  static constexpr int32_t kId = 31;
  LTestCommandRecorder<LWindow> window;
  LPullDownWithTexts list{&window, kId};
};

TEST_F(PullDownTextsTest, TheFirstItemIsSelectedAndLaterOnesLeaveTheSelection) {
  LPullDownAddItemWithText(list, "Camera A", "usb-0001");
  EXPECT_EQ(window.GetPullDownListSelection(kId), 0);
  LPullDownAddItemWithText(list, "Camera B", "usb-0002");
  EXPECT_EQ(window.GetPullDownListSelection(kId), 0);
  EXPECT_STREQ(LPullDownGetItemText(list, 1), "usb-0002");
}

TEST_F(PullDownTextsTest, SelectionByTheTextInside) {
  LPullDownSelectByText(list, "anything");  // empty list: nothing happens
  // The empty text at index 1 would match first if it were not skipped; b2 at index 2 comes before
  // c3, so 2 is expected below.
  for (const char* text : {"a1", "", "b2", "c3"}) LPullDownAddItemWithText(list, text[0] ? text : "none", text);
  LPullDownSelectByText(list, "device b2 and c3");
  EXPECT_EQ(window.GetPullDownListSelection(kId), 2);
  LPullDownSelectByText(list, "unknown");
  EXPECT_EQ(window.GetPullDownListSelection(kId), 0);
  LPullDownSelectByText(list, "");
  EXPECT_EQ(window.GetPullDownListSelection(kId), 0);
  LPullDownClearWithTexts(list);
  EXPECT_EQ(window.GetPullDownListCount(kId), 0);
}

TEST_F(PullDownTextsTest, NothingWithoutAWindow) {
  // The object exists but no dialog was created, so the pointer is not null and IsWindow alone
  // stops the calls.
  LTestCommandRecorder<LWindow> closed;
  LPullDownWithTexts none{&closed, kId};
  LPullDownAddItemWithText(none, "x", "y");
  LPullDownSelectByText(none, "y");
  LPullDownClearWithTexts(none);
  EXPECT_STREQ(LPullDownGetItemText(none, 0), "");
}

}  // namespace
