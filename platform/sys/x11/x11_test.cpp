// The error handling of our X connections next to another part of the
// process that installs its own handler.
// test-labels: x11
#include "platform/sys/x11/x11.h"

#include <gtest/gtest.h>
// after gtest: Xlib's macros (None, Bool) clash with its names
#include <X11/Xlib.h>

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

}  // namespace
