// The error handling of our X connections next to another part of the
// process that installs its own handler, and the window manager's frame
// around a window as the X server has it.
// test-labels: x11
#include "platform/sys/x11/x11.h"

#include <gtest/gtest.h>
// after gtest: Xlib's macros (None, Bool) clash with its names
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdlib>

namespace {

int gForeignErrors = 0;

int ForeignHandler(Display*, XErrorEvent*) {
  ++gForeignErrors;
  return 0;
}

TEST(X11, ErrorsGoToTheirOwnersAndNeverEndTheProcess) {
  const char* display = getenv("DISPLAY");
  if (!display || !display[0]) {
    GTEST_SKIP() << "needs an X server (DISPLAY)";
  }
  LX11Connection* holder = LX11Open(nullptr);
  LX11Connection* ours = LX11Open(nullptr);
  ASSERT_NE(holder, nullptr);
  ASSERT_NE(ours, nullptr);
  EXPECT_GE(LX11GetDescriptor(ours), 0);

  // Another part of the process puts its handler in after ours.
  Display* foreign = XOpenDisplay(nullptr);
  ASSERT_NE(foreign, nullptr);
  XSetErrorHandler(ForeignHandler);

  const uint32_t f9 = 75;  // X key code of F9
  ASSERT_EQ(LX11GrabKey(holder, f9, kLX11ShiftMask | kLX11Mod4Mask), kLX11GrabDone);
  EXPECT_EQ(LX11GrabKey(ours, f9, kLX11ShiftMask | kLX11Mod4Mask), kLX11GrabHeldByOther);
  EXPECT_EQ(gForeignErrors, 0);  // our error stayed ours
  EXPECT_EQ(LX11GrabKey(ours, 0, 0), kLX11GrabFailed);  // not a key code

  // An error of the other connection still reaches its handler.
  XMapWindow(foreign, 0x7FFFFFF0);  // no such window
  XSync(foreign, False);
  EXPECT_EQ(gForeignErrors, 1);

  // The refused grab left nothing behind: once the holder lets go, we can.
  LX11UngrabKey(holder, f9, kLX11ShiftMask | kLX11Mod4Mask);
  EXPECT_EQ(LX11GrabKey(ours, f9, kLX11ShiftMask | kLX11Mod4Mask), kLX11GrabDone);
  LX11UngrabKey(ours, f9, kLX11ShiftMask | kLX11Mod4Mask);

  XCloseDisplay(foreign);
  LX11Close(ours);
  LX11Close(holder);
}

TEST(X11, KeyboardNamesAndScreenSaver) {
  const char* display = getenv("DISPLAY");
  if (!display || !display[0]) {
    GTEST_SKIP() << "needs an X server (DISPLAY)";
  }
  LX11Connection* connection = LX11Open(nullptr);
  ASSERT_NE(connection, nullptr);
  char rules[260], model[260], layout[260], variant[260], options[260];
  ASSERT_TRUE(LX11GetKeyboardNames(connection, rules, model, layout, variant, options));
  EXPECT_STRNE(rules, "");
  EXPECT_STRNE(layout, "");
  LX11ResetScreenSaver(connection);
  EXPECT_TRUE(LX11SuspendScreenSaver(connection, true));
  EXPECT_TRUE(LX11SuspendScreenSaver(connection, true));
  EXPECT_TRUE(LX11SuspendScreenSaver(connection, false));
  EXPECT_TRUE(LX11SuspendScreenSaver(connection, false));
  LX11Close(connection);
  EXPECT_FALSE(LX11GetKeyboardNames(nullptr, rules, model, layout, variant, options));
}

// A window the window manager took in lies inside its frame, on the
// coordinates the X server gives it; a window off the screen (unmapped)
// and one that is gone have no frame to read.
TEST(X11, TheWindowManagersFrameHoldsAManagedWindow) {
  const char* name = getenv("DISPLAY");
  if (!name || !name[0]) {
    GTEST_SKIP() << "needs an X server (DISPLAY)";
  }
  LX11Connection* connection = LX11Open(nullptr);
  ASSERT_NE(connection, nullptr);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 300, 200, 320, 240, 0, 0, 0);
  XSizeHints hints{};
  hints.flags = USPosition;
  hints.x = 300;
  hints.y = 200;
  XSetWMNormalHints(display, window, &hints);
  XSync(display, False);
  LX11WindowFrame frame;
  EXPECT_FALSE(LX11GetWindowFrame(connection, uint32_t(window), &frame)) << "not mapped yet";
  XMapWindow(display, window);
  XSync(display, False);
  // Framed by the window manager on events of its own.
  bool framed = false;
  for (int i = 0; i < 500 && !framed; ++i) {
    framed = LX11GetWindowFrame(connection, uint32_t(window), &frame) && frame.framed;
    if (!framed) usleep(10000);
  }
  ASSERT_TRUE(framed) << "the window manager did not frame the window";
  int x = 0, y = 0;
  Window child = 0;
  ASSERT_TRUE(XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child));
  EXPECT_EQ(frame.windowX, x);
  EXPECT_EQ(frame.windowY, y);
  EXPECT_EQ(frame.windowWidth, 320);
  EXPECT_EQ(frame.windowHeight, 240);
  EXPECT_LE(frame.x, frame.windowX);
  EXPECT_LT(frame.y, frame.windowY) << "no title bar above the window";
  EXPECT_GE(frame.x + frame.width, frame.windowX + frame.windowWidth);
  EXPECT_GE(frame.y + frame.height, frame.windowY + frame.windowHeight);
  XDestroyWindow(display, window);
  XSync(display, False);
  EXPECT_FALSE(LX11GetWindowFrame(connection, uint32_t(window), &frame)) << "the window is gone";
  XCloseDisplay(display);
  LX11Close(connection);
}

}  // namespace
