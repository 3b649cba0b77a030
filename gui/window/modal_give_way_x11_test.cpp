// test-labels: x11
// The modal loops give way together under Xvfb: a wizard, a message box it
// opened and a pop-up menu over that box all end as Cancel, innermost first,
// when the program is leaving; a box or a dialog that would open afterwards
// ends at once. (A process of its own: the give-way lasts to the end.)
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gui/window/menu.h"
#include "gui/window/message_box.h"
#include "gui/window/modal_loops.h"
#include "gui/window/pages.h"
#include "gui/window/window_test_app.h"

namespace {

class TextPage : public LWizardPage {
 public:
  void OnCreate() override {
    CreateStaticText(101, "Movra records the screen, a camera and sound.");
    MoveControl(101, 0, 0, 500, 30);
  }
};

// A two-button question, the first button "Proceed".
int AskProceed(LWindowHandle owner) {
  LMessageBoxInfo info(owner, "You have a paused recording in progress. Do you wish to proceed?",
                       "Warning Recording Paused");
  snprintf(info.button1, 260, "Proceed");
  snprintf(info.button2, 260, "Cancel");
  return LMessageBox(info);
}

// Runs f once widget shows on the screen.
void WhenShown(QWidget* widget, std::function<void()> f) {
  QTimer::singleShot(20, [widget, f]() {
    if (widget && widget->isVisible() && widget->windowHandle() && widget->windowHandle()->isExposed())
      f();
    else
      WhenShown(widget, f);
  });
}

}  // namespace

TEST(ModalGiveWayX11, EveryModalLoopGivesWayAsCancelAndLaterOnesDoNotWait) {
  LTestApp("xcb");
  unsetenv("MOVRA_TEST_ANSWERS");
  unsetenv("MOVRA_MESSAGE_BOXES");
  // A loop that did not give way fails the test instead of hanging it.
  QTimer::singleShot(60000, []() {
    ADD_FAILURE() << "a modal loop did not give way";
    QCoreApplication::exit(1);
  });
  TextPage first, second;
  LWizard wizard;
  wizard.AddPage(&first, "Welcome", "What this program does", 250, 60, true);
  wizard.AddPage(&second, "Done", "", 250, 60, false);
  std::vector<std::string> ended;
  int answer = 0, loopsAtTheEnd = -1;
  bool menuShown = false;
  QTimer::singleShot(20, [&]() {
    // In the wizard's loop: a box over it.
    QTimer::singleShot(20, [&]() {
      // In the box's loop: a pop-up menu over the box.
      LMenu menu;
      menu.Create(&wizard, "Actions");
      menu.AddItem(1, "Play Recording");
      menu.AddItem(2, "Delete Recording");
      WhenShown(menu.GetMenu(), [&]() {
        menuShown = QApplication::activePopupWidget() == menu.GetMenu();
        loopsAtTheEnd = LModalLoopCount();
        // What a termination signal does.
        LEndModalLoops();
      });
      LMenuPopup(&menu, &wizard, nullptr, true, 200, 200);
      ended.push_back("menu");
    });
    answer = AskProceed(wizard.GetHandle());
    ended.push_back("box");
  });
  EXPECT_FALSE(wizard.DoModal(nullptr, "Welcome to Movra"));
  ended.push_back("wizard");
  EXPECT_TRUE(menuShown);
  EXPECT_EQ(loopsAtTheEnd, 3);
  EXPECT_EQ(ended, (std::vector<std::string>{"menu", "box", "wizard"}));
  EXPECT_EQ(answer, 2) << "the box gave way as Cancel";
  EXPECT_EQ(wizard.GetCurrentIndex(), 0);
  EXPECT_EQ(LModalLoopCount(), 0);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  // From now on nothing waits for an answer.
  EXPECT_TRUE(LModalLoopScope::IsToGiveWay());
  EXPECT_EQ(AskProceed(nullptr), 2);
  TextPage later;
  LWizard another;
  another.AddPage(&later, "Welcome", "", 250, 60, true);
  EXPECT_FALSE(another.DoModal(nullptr, "Welcome to Movra"));
  EXPECT_EQ(LModalLoopCount(), 0);
}
