// test-labels: x11
// Real clicks (xdotool) on a progress dialog's Cancel button, a message
// box and a wizard under Xvfb. With MOVRA_SCREENSHOT_DIR set, the screen is
// saved while each window shows.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QCursor>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <functional>

#include "core/threads/signal_object.h"
#include "gui/window/message_box.h"
#include "gui/window/pages.h"
#include "gui/window/progress_dialog.h"
#include "gui/window/window_test_app.h"

namespace {

// Runs f once the widget's window is mapped, exposed, given the keyboard by
// the window manager and no longer moved by it: a click before that can
// land on a window still being placed, or nowhere. The polling timer belongs
// to the widget, so it ends with it (a dialog that closed without the click
// leaves nothing behind that reads it).
void WhenExposed(QWidget* widget, std::function<void()> f, QPoint last = QPoint(-1, -1), int steady = 0) {
  QTimer::singleShot(20, widget, [widget, f, last, steady]() {
    QWindow* handle = widget->window()->windowHandle();
    const bool shown = handle && handle->isExposed() && handle->isActive() && widget->isVisible();
    const QPoint now = widget->mapToGlobal(QPoint(0, 0));
    const int turns = shown && now == last ? steady + 1 : 0;
    if (turns >= 3)
      f();
    else
      WhenExposed(widget, f, now, turns);
  });
}

void Screenshot(const char* name) {
  const char* dir = getenv("MOVRA_SCREENSHOT_DIR");
  if (!dir || !*dir) return;
  QProcess::execute("import", {"-window", "root", QString("%1/%2.png").arg(dir, name)});
}

// Clicks the middle of the widget. xdotool's "mousemove --sync" waits for
// the pointer to move, up to 15 s, so a pointer already there is not moved.
void Click(QWidget* widget) {
  const QPoint p = widget->mapToGlobal(widget->rect().center());
  QStringList args{"click", "1"};
  if (QCursor::pos() != p) args = QStringList{"mousemove", "--sync", QString::number(p.x()), QString::number(p.y())} + args;
  ASSERT_EQ(QProcess::execute("xdotool", args), 0);
}

// Clicks target until its window goes away: a click the server dropped
// (a busy machine) is repeated every 2 s; after 5 tries giveUp ends the
// modal run instead, so that a lost click fails the test rather than hanging
// it. Nothing runs once target is destroyed.
void ClickUntilGone(QWidget* target, std::function<void()> giveUp, int tries = 5) {
  Click(target);
  QTimer::singleShot(2000, target, [target, giveUp, tries]() {
    if (!target->isVisible()) return;
    if (tries > 1)
      ClickUntilGone(target, giveUp, tries - 1);
    else
      giveUp();
  });
}

// Waits on a pipe signal that nobody sets: only Cancel can end the wait.
class BlockedTask : public LProgressDialog {
 public:
  using LProgressDialog::LProgressDialog;
  LSignalObject signal;
  int waitResult = -1;
  bool sawStop = false;
  unsigned RunTask() override {
    SetStatus("Waiting for the other program", 0);
    SetProgress(0.4);
    waitResult = ProcessWaitSignalForever(signal);
    sawStop = IsToStop();
    return sawStop ? 1 : 0;
  }
};

}  // namespace

TEST(ProgressDialogX11, CancelClickStopsATaskBlockedOnAPipeSignal) {
  LTestApp("xcb");
  bool clicked = false, gaveUp = false;
  BlockedTask task("Running Program");
  LProgressDialog::shownHook = [&](LProgressDialog& dialog) {
    QWidget* cancel = dialog.GetControlView(static_cast<int32_t>(kLCommandCancel));
    // A window the server never shows ends the wait too: the test fails
    // instead of hanging.
    QTimer::singleShot(60000, cancel, [&, cancel]() {
      QWindow* handle = cancel->window()->windowHandle();
      ADD_FAILURE() << "the dialog's window: exposed " << (handle && handle->isExposed()) << ", active "
                    << (handle && handle->isActive()) << ", visible " << cancel->isVisible();
      gaveUp = true;
      task.signal.Signal();
    });
    WhenExposed(cancel, [&, cancel]() {
      Screenshot("progress_dialog");
      clicked = true;
      ClickUntilGone(cancel, [&]() {
        gaveUp = true;
        task.signal.Signal();
      });
    });
  };
  EXPECT_EQ(task.Run(nullptr), 1u);
  LProgressDialog::shownHook = nullptr;
  EXPECT_TRUE(clicked);
  EXPECT_FALSE(gaveUp);
  EXPECT_EQ(task.waitResult, 1);  // the wait ended as stopped, not signalled
  EXPECT_TRUE(task.sawStop);
  EXPECT_FALSE(task.IsWindow());
}

TEST(MessageBoxX11, RealBoxAnswersByButtonPositionAndReturnsTheCheckBox) {
  LTestApp("xcb");
  unsetenv("MOVRA_TEST_ANSWERS");
  QTimer::singleShot(20, []() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    WhenExposed(box, [box]() {
      Screenshot("message_box");
      Click(box->checkBox());
      for (QAbstractButton* b : box->buttons())
        if (b->text() == "Proceed Without An Extension") ClickUntilGone(b, [box]() { box->done(0); });
    });
  });
  LMessageBoxInfo info(nullptr, "You provided a file without an extension. Would you like to repeat the selection?",
                       "Selection Has No File Extension");
  snprintf(info.button1, 260, "Repeat Selection");
  snprintf(info.button2, 260, "Cancel");
  snprintf(info.button3, 260, "Proceed Without An Extension");
  info.showSuppression = true;
  snprintf(info.suppressionText, 260, "Do not show this message again");
  EXPECT_EQ(LMessageBox(info), 3);
  EXPECT_TRUE(info.suppressionChecked);
  setenv("MOVRA_TEST_ANSWERS", "fail", 1);
}

namespace {

class WelcomePage : public LWizardPage {
 public:
  void OnCreate() override {
    CreateStaticText(101, "Movra records the screen, a camera and sound.");
    MoveControl(101, 0, 0, 500, 30);
  }
};

}  // namespace

TEST(WizardX11, CancelClickEndsTheWizard) {
  LTestApp("xcb");
  WelcomePage first, second;
  LWizard wizard;
  wizard.AddPage(&first, "Welcome", "What this program does", 250, 60, true);
  wizard.AddPage(&second, "Done", "", 250, 60, false);
  bool clicked = false, gaveUp = false;
  QTimer::singleShot(20, [&]() {
    QWidget* cancel = wizard.GetControlView(static_cast<int32_t>(kLCommandCancel));
    ASSERT_NE(cancel, nullptr);
    WhenExposed(cancel, [&, cancel]() {
      Screenshot("wizard");
      clicked = true;
      ClickUntilGone(cancel, [&]() {
        gaveUp = true;
        wizard.EndDialog(static_cast<int32_t>(kLCommandCancel));
      });
    });
  });
  EXPECT_FALSE(wizard.DoModal(nullptr, "Welcome to Movra"));
  EXPECT_TRUE(clicked);
  EXPECT_FALSE(gaveUp);
  EXPECT_EQ(wizard.GetCurrentIndex(), 0);
}
