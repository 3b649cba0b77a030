// test-labels: x11
// Pop-ups under a real X server and window manager (Xvfb with openbox): a
// tip hears presses outside the program, and an auto-closing child dialog
// closes when the user drags its parent's edge.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPushButton>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "gui/window/panels.h"
#include "gui/window/tooltip.h"
#include "gui/window/window_manager.h"
#include "gui/window/window_test_app.h"

namespace {

void Xdotool(const std::string& arguments) {
  const std::string command = "xdotool " + arguments;
  ASSERT_EQ(system(command.c_str()), 0) << command;
}

}  // namespace

TEST(PopupsX11Test, ATipHidesOnAPressOutsideTheProgram) {
  LTestApp("xcb");
  // A window that never takes the focus: the press is all the tip can hear.
  QWidget window(nullptr, Qt::Window | Qt::WindowDoesNotAcceptFocus);
  window.setGeometry(100, 100, 300, 200);
  QPushButton button("Field", &window);
  window.show();
  ASSERT_TRUE(LTestRunUntil([&] { return window.isVisible(); }));
  // A press before the tip shows is not one it hears.
  Xdotool("mousemove 1800 1000 click 1");
  ASSERT_EQ(QGuiApplication::focusWindow(), nullptr);
  LCocoaTooltipImpl tip("Value out of range", true);
  tip.setParentWindow(&window);
  tip.moveToControl(&button);
  tip.show();
  ASSERT_TRUE(tip.isShown());
  LTestRunUntil([] { return false; }, 200);
  EXPECT_TRUE(tip.isShown());
  // A press on the desktop, far from every window of ours.
  Xdotool("mousemove 1800 1000 click 1");
  EXPECT_TRUE(LTestRunUntil([&] { return !tip.isShown(); }, 5000));
  // Shown again, it hears the next press again.
  tip.show();
  ASSERT_TRUE(tip.isShown());
  Xdotool("mousemove 1790 990 click 1");
  EXPECT_TRUE(LTestRunUntil([&] { return !tip.isShown(); }, 5000));
}

TEST(PopupsX11Test, ResizingTheParentClosesAnAutoClosingChildDialogOnly) {
  LTestApp("xcb");
  LDialog parent;
  ASSERT_TRUE(parent.CreateResizableWindow(400, 300));
  parent.Show(true);
  ASSERT_TRUE(LTestRunUntil([&] { return parent.GetNativeWindow()->isVisible(); }));
  LTestCommandRecorder<LChildDialog> popup, follower;
  popup.autoCloseOnFocusLost = true;
  for (LChildDialog* child : {static_cast<LChildDialog*>(&popup), static_cast<LChildDialog*>(&follower)}) {
    ASSERT_TRUE(child->CreatePanelWindow(100, 60, parent.GetHandle()));
    ASSERT_TRUE(child->Run(&parent, 1));
  }
  // Our own change of the parent's size is no live resize.
  parent.GetNativeWindow()->resize(420, 320);
  LTestRunUntil([] { return false; }, 300);
  ASSERT_TRUE(popup.IsWindow());
  // The user resizes it through the window manager (Alt and the right
  // button dragged from the window's lower right part).
  const QRect frame = parent.GetNativeWindow()->geometry();
  const int x = frame.right() - 20, y = frame.bottom() - 20;
  // The window manager reads the drag at a human pace.
  Xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " keydown alt mousedown 3 sleep 0.2");
  Xdotool("mousemove " + std::to_string(x + 60) + " " + std::to_string(y + 40) + " sleep 0.2");
  Xdotool("mousemove " + std::to_string(x + 120) + " " + std::to_string(y + 80));
  // The window changes size while the button is still down.
  EXPECT_TRUE(LTestRunUntil([&] { return !popup.IsWindow(); }, 5000));
  Xdotool("mouseup 3 keyup alt");
  EXPECT_EQ(popup.Count(kLCommandCancel), 1);
  EXPECT_TRUE(follower.IsWindow());
  EXPECT_EQ(follower.Count(kLCommandCancel), 0);
  parent.Destroy();
  EXPECT_TRUE(LTestRunUntil([&] { return !follower.IsWindow(); }));
}
