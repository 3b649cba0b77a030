// Tab through the main window on the test X server, in the program's dark
// look: the recording buttons show where the keyboard focus is, and stop
// showing it once the focus moved on.
// test-labels: x11 pulse
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/main/main_dialog.h"
#include "app/main/main_window_test_support.h"
#include "app/main/message_box.h"
#include "gui/theme/dark_style.h"
#include "gui/window/window_test_app.h"

using namespace movra_main_testing;

namespace {

// The number of pixels in which two pictures of one size differ.
int Differing(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return a.width() * a.height();
  int count = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) ++count;
  return count;
}

TEST(MainDialogFocusTest, TabShowsTheFocusOnTheRecordingButtons) {
  LTestApp("xcb");
  // The program's own look, as its start installs it.
  LInstallDarkTheme();
  PrepareTestHome("movra-main-focus");
  StoreRecordingPresets({{"ShowFloatingControl", "0"}});
  std::vector<std::string> boxes;
  LSetMessageBoxHook([&](LMessageBoxRequest& request) {
    boxes.push_back(request.title + ": " + request.text);
    return 1;
  });
  std::unique_ptr<MainDialog> window;
  OpenMainWindow(window);
  QPushButton *rec = nullptr, *snapshot = nullptr;
  for (QPushButton* button : window->GetNativeWindow()->findChildren<QPushButton*>()) {
    if (button->text() == "Rec") rec = button;
    if (button->text() == "Snapshot") snapshot = button;
  }
  ASSERT_NE(rec, nullptr);
  ASSERT_NE(snapshot, nullptr);
  const QImage plain = rec->grab().toImage();
  ActivateForKeys(*window);
  // Tab until the keyboard focus reaches Rec (at least once: the focus the
  // window's activation gives shows no mark until the keyboard moves it).
  for (int press = 0; press < 60 && (press == 0 || QApplication::focusWidget() != rec); ++press) {
    QWidget* before = QApplication::focusWidget();
    LTestXdotool("key --clearmodifiers Tab");
    LTestRunUntil([&] { return QApplication::focusWidget() != before; }, 3000);
  }
  ASSERT_EQ(QApplication::focusWidget(), rec) << "Tab never reached Rec";
  LTestRunUntil([] { return false; }, 200);
  KeepScreenshot("main-window-focus-rec");
  const QImage focused = rec->grab().toImage();
  EXPECT_GT(Differing(plain, focused), 2 * (rec->width() + rec->height()) / 2)
      << "Rec looks the same with the keyboard focus";
  // On to the next buttons: Rec looks as before, Snapshot shows the focus.
  for (int press = 0; press < 60 && QApplication::focusWidget() != snapshot; ++press) {
    QWidget* before = QApplication::focusWidget();
    LTestXdotool("key --clearmodifiers Tab");
    LTestRunUntil([&] { return QApplication::focusWidget() != before; }, 3000);
  }
  ASSERT_EQ(QApplication::focusWidget(), snapshot) << "Tab never reached Snapshot";
  LTestRunUntil([] { return false; }, 200);
  KeepScreenshot("main-window-focus-snapshot");
  EXPECT_EQ(Differing(plain, rec->grab().toImage()), 0) << "Rec kept a focus mark";
  window->Shutdown();
  window.reset();
  LSetMessageBoxHook(nullptr);
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

}  // namespace
