// test-labels: x11
#include "app/panels/window_selector.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QProcess>
#include <cstring>
#include <string>

#include "core/testing/test_support.h"
#include "gui/window/layout_test_support.h"
#include "gui/window/window_test_app.h"

namespace {

// Passed to the terminal as its window class; the tests expect it back as the owner name in the
// first column.
constexpr const char kProbeClass[] = "MovraProbeTerm";
constexpr const char kProbeTitle[] = "probe window";

// Gives each test a real window of another process to find. The terminal is started and its window
// awaited before the test body runs, and the process has ended before the next test starts its
// own.
class WindowSelectorTest : public ::testing::Test {
 protected:
  // A fresh home keeps stored settings, such as the live update choice, column widths and
  // placement, from influencing the results.
  static void SetUpTestSuite() { movra_testing::MakeFreshHome("movra-window-selector"); }

  void SetUp() override {
    LTestApp("xcb");
    // Another application's window: a terminal that idles.
    xterm.start("xterm", {"-class", kProbeClass, "-T", kProbeTitle, "-geometry", "60x12+40+40", "-e", "sleep", "60"});
    ASSERT_TRUE(xterm.waitForStarted());
    // A started process has no window yet, so the list of windows on screen is polled until the
    // title appears.
    ASSERT_TRUE(LTestRunUntil([&] { return ProbeNumber() != 0; })) << "the terminal's window did not appear";
  }
  void TearDown() override {
    xterm.kill();
    // Waiting after the kill matters: a terminal still closing could be taken for the next test's
    // window, as both have the same title.
    xterm.waitForFinished();
  }

  // Returns 0 when no window has the title, which the callers use as "not there yet".
  static int32_t ProbeNumber() {
    for (const LWindowListEntry& entry : LGetOnScreenWindows()) {
      if (std::strcmp(entry.windowName, kProbeTitle) == 0) return entry.number;
    }
    return 0;
  }

  // Opens the selector without a modal loop and waits for its list.
  void Open(ApplicationWindowSelector& dialog) {
    ASSERT_TRUE(dialog.CreateResizableWindow(900, 500));
    dialog.ShowFirstTime(2, true);
    // The rows come from a timer set in OnCreate, so events must be processed before the list has
    // content.
    ASSERT_TRUE(LTestRunUntil([&] { return dialog.GetListViewRowCount(ApplicationWindowSelector::kList) > 0; }));
  }

  // Goes through EntryOfRow instead of comparing cell texts, so it also checks that sorted rows
  // still lead to their own entries.
  int RowOfProbe(ApplicationWindowSelector& dialog) {
    for (LVIterator it(&dialog, ApplicationWindowSelector::kList); it.IsValid(); it.Next()) {
      const LWindowListEntry* entry = dialog.EntryOfRow(it.GetRow());
      if (entry && std::strcmp(entry->windowName, kProbeTitle) == 0) return it.GetRow();
    }
    return -1;
  }

  QProcess xterm;
};

// Follows a whole use of the selector: listing, choosing, accepting and cancelling. The handlers
// are called directly, as no modal loop is running.
TEST_F(WindowSelectorTest, ListsOtherApplicationsOnlyAndPreviewsTheChoice) {
  // A window of our own that must not be listed.
  LWindow own;
  ASSERT_TRUE(own.CreateDialogWindow(200, 100));
  own.SetTitle("own window");
  own.Show(true);

  LWindowIdentity identity;
  ApplicationWindowSelector dialog(&identity);
  Open(dialog);
  const int row = RowOfProbe(dialog);
  ASSERT_GE(row, 0) << "the terminal is listed";
  // Receives the cell text; the size matches the 260-byte names that the selector copies.
  char text[260];
  EXPECT_STREQ(dialog.GetListViewItemText(ApplicationWindowSelector::kList, row, 0, text), kProbeClass);
  EXPECT_STREQ(dialog.GetListViewItemText(ApplicationWindowSelector::kList, row, 1, text), kProbeTitle);
  for (LVIterator it(&dialog, ApplicationWindowSelector::kList); it.IsValid(); it.Next()) {
    const LWindowListEntry* entry = dialog.EntryOfRow(it.GetRow());
    ASSERT_NE(entry, nullptr);
    // The process id covers the selector itself as well as the extra window opened above.
    EXPECT_NE(entry->pid, static_cast<uint32_t>(getpid())) << "our own window " << entry->windowName << " is listed";
    EXPECT_STRNE(entry->windowName, "own window");
  }

  // Choosing the terminal fills the identity and shows its picture.
  dialog.SelectListViewRow(ApplicationWindowSelector::kList, row);
  // Called explicitly, so the checks below don't depend on when the list delivers its selection
  // command.
  dialog.TakeSelection(true);
  EXPECT_EQ(identity.number, ProbeNumber());
  EXPECT_STREQ(identity.ownerName, kProbeClass);
  EXPECT_STREQ(identity.windowName, kProbeTitle);
  ASSERT_TRUE(dialog.GetPreview().HasImage());
  LRectangle bounds;
  LCaptureScreen screen;
  ASSERT_TRUE(LGetWindowBoundsInPixels(bounds, screen, identity.number));
  // The captured picture must have the window's size in pixels, unscaled; fitting it to the
  // control happens later, while painting.
  EXPECT_EQ(dialog.GetPreview().GetImage().GetWidth(), bounds.GetWidth());
  EXPECT_EQ(dialog.GetPreview().GetImage().GetHeight(), bounds.GetHeight());
  // Succeeds because the terminal is still running, so its bounds can be read.
  EXPECT_TRUE(dialog.OnOK());

  if (const char* folder = getenv("MOVRA_TEST_SCREENSHOTS")) {
    dialog.GetHandle()->window()->grab().save(QString(folder) + "/window_selector.png");
  }

  // Cancel clears the identity.
  EXPECT_TRUE(dialog.OnCancel());
  // OnOK left the identity filled, so the zero here comes from the cancel handler.
  EXPECT_EQ(identity.number, 0);
  EXPECT_STREQ(identity.ownerName, "");
  dialog.Destroy();
  own.Destroy();
}

// The buttons of the bottom bar and of the list's foot are tall and wide
// enough for their text and overlap nothing.
TEST_F(WindowSelectorTest, ButtonsOverlapNothingAndHoldTheirText) {
  LWindowIdentity identity;
  ApplicationWindowSelector dialog(&identity);
  Open(dialog);
  // The layout has to be settled before the buttons are measured.
  ASSERT_TRUE(LTestWaitUntilPlaced(dialog));
  if (const char* folder = getenv("MOVRA_TEST_SCREENSHOTS"))
    LTestScreenImage(dialog.GetNativeWindow()).save(QString(folder) + "/window_selector_buttons.png");
  for (int id : {int(kLCommandOK), int(kLCommandCancel), int(ApplicationWindowSelector::kUpdateList),
                 int(ApplicationWindowSelector::kLiveUpdate)})
    ASSERT_NE(dialog.GetControlView(id), nullptr) << id;
  // Each fault is added as a failure of its own, so one run reports them all.
  for (const std::string& fault : LTestButtonLayoutFaults(dialog.GetHandle())) ADD_FAILURE() << fault;
  dialog.Destroy();
}

// The number is stored before the dialog is created, because the first fill looks it up to choose
// the row. It must also survive the TakeSelection that follows.
TEST_F(WindowSelectorTest, OpensOnTheStoredWindow) {
  LWindowIdentity identity;
  identity.number = ProbeNumber();
  ApplicationWindowSelector dialog(&identity);
  Open(dialog);
  EXPECT_EQ(dialog.GetListViewFirstSelected(ApplicationWindowSelector::kList), RowOfProbe(dialog));
  EXPECT_EQ(identity.number, ProbeNumber());
  dialog.Destroy();
}

// Plain arithmetic, so it needs neither the fixture nor a terminal. In the third case the area is
// 200 x 100 and the image ratio 1 is below 2, so the width becomes 100 and the left edge 10 + 50 =
// 60. The last case checks that an image without width gives an empty rectangle and no division by
// zero.
TEST(PreviewFitTest, KeepsTheAspectRatioCentred) {
  const struct {
    int imageWidth, imageHeight, width, height, margin;
    LRectangle expected;
  } cases[] = {
      {400, 100, 220, 220, 10, {10, 85, 210, 135}},  // wider: full area width
      {100, 400, 220, 220, 10, {85, 10, 135, 210}},  // taller: full area height
      {50, 50, 220, 120, 10, {60, 10, 160, 110}},    // square in a wide area
      {640, 480, 340, 260, 10, {10, 10, 330, 250}},  // same ratio: the whole area
      {0, 10, 100, 100, 10, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const LRectangle r = LFitPreviewRect(c.imageWidth, c.imageHeight, c.width, c.height, c.margin);
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
  }
}

}  // namespace
