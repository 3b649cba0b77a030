// Hot keys grabbed on a real X server, pressed with xdotool, and the modifier
// state read from it. Every test here that presses keys lives in this one
// program, so that they never press keys at the same time.
// test-labels: x11
#include "core/os/hot_key.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/os/key_table.h"
#include "core/threads/main_queue_poll.h"
#include "platform/sys/x11/x11.h"

namespace {

class Window : public LHotKeyEventHandler {
public:
  void OnHotKeyPressed(int id) override { events.push_back("press " + std::to_string(id)); }
  void OnHotKeyReleased(int id) override { events.push_back("release " + std::to_string(id)); }
  std::vector<std::string> events;
};

class HotKey : public ::testing::Test {
protected:
  void SetUp() override {
    const char* display = getenv("DISPLAY");
    if (!display || !display[0]) {
      GTEST_SKIP() << "needs an X server (DISPLAY)";
    }
    started = true;
    initialLocks = Locks();
    queue.MakeCurrent();
    ASSERT_TRUE(appLevel.InstallEventHandler());
    window.hotKeyAppLevel = &appLevel;
    appLevel.onRefused = [this](const LHotKeyEventHandlerAppLevel::Registration& registration,
                                const char* message) {
      refused.push_back(registration.id);
      messages.push_back(message);
    };
  }

  // A test that stopped half-way must not leave keys held or the locks
  // changed for the tests after it on the shared server.
  void TearDown() override {
    if (!started) {
      return;
    }
    std::system("xdotool keyup ctrl keyup shift keyup alt keyup super 2>/dev/null");
    const uint32_t changed = Locks() ^ initialLocks;
    if (changed & kLX11LockMask) {
      std::system("xdotool key Caps_Lock");
    }
    if (changed & kLX11Mod2Mask) {
      std::system("xdotool key Num_Lock");
    }
  }

  static uint32_t Locks() {
    uint32_t state = 0;
    if (LX11Connection* x = LX11Open(nullptr)) {
      state = LX11QueryModifiers(x) & (kLX11LockMask | kLX11Mod2Mask);
      LX11Close(x);
    }
    return state;
  }

  // Sends keys with xdotool and runs the queue until the window saw count
  // events or the wait ran out.
  void Press(const char* keys, size_t count) {
    const std::string command = std::string("xdotool key ") + keys;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    queue.RunUntil([&] { return window.events.size() >= count; }, 10000);
  }

  LPollMainQueue queue;
  LHotKeyEventHandlerAppLevel appLevel;
  Window window;
  std::vector<int> refused;
  std::vector<std::string> messages;
  bool started = false;
  uint32_t initialLocks = 0;
};

TEST_F(HotKey, VirtualKeyFires) {
  // command + F5 is Ctrl + F5 here
  ASSERT_TRUE(appLevel.Register(&window, 3, LKey(0x10000 | (96u << 24), false)));
  EXPECT_EQ(appLevel.Find(&window, 3)->status, LHotKeyEventHandlerAppLevel::kGrabbed);
  Press("ctrl+F5", 2);
  EXPECT_EQ(window.events, (std::vector<std::string>{"press 3", "release 3"}));
  // Without its modifier the key is not ours; with it again it fires again.
  Press("F5 ctrl+F5", 4);
  EXPECT_EQ(window.events,
            (std::vector<std::string>{"press 3", "release 3", "press 3", "release 3"}));
}

TEST_F(HotKey, EventsReadDuringAGrabAreNotLost) {
  ASSERT_TRUE(appLevel.Register(&window, 6, LKey(0x10000 | (101u << 24), false)));  // F9
  ASSERT_EQ(std::system("xdotool key ctrl+F9"), 0);
  // The grab waits for the server and reads the key events on the way; the
  // descriptor shows nothing afterwards.
  ASSERT_TRUE(appLevel.Register(&window, 7, LKey(0x10000 | (109u << 24), false)));  // F10
  queue.RunUntil([&] { return window.events.size() >= 2; }, 10000);
  EXPECT_EQ(window.events, (std::vector<std::string>{"press 6", "release 6"}));
}

TEST_F(HotKey, CharacterKeyFiresWithLocksOn) {
  // command + option + R, stored as a character: Ctrl + Alt + the R key.
  ASSERT_TRUE(LKeySelectKeyboardLayout("evdev", "pc105", "us", nullptr, nullptr));
  ASSERT_TRUE(appLevel.Register(&window, 1, LKey(0x90052, false)));
  EXPECT_EQ(appLevel.Find(&window, 1)->xKeyCode, LKeyVirtualKeyToXKeyCode(15));
  // Num Lock and Caps Lock do not stop it.
  ASSERT_EQ(std::system("xdotool key Num_Lock Caps_Lock"), 0);
  Press("ctrl+alt+r", 2);
  ASSERT_EQ(std::system("xdotool key Num_Lock Caps_Lock"), 0);
  EXPECT_EQ(window.events, (std::vector<std::string>{"press 1", "release 1"}));
}

TEST_F(HotKey, KeyHeldByAnotherClientIsReportedNotFatal) {
  LX11Connection* other = LX11Open(nullptr);
  ASSERT_NE(other, nullptr);
  const uint32_t f6 = LKeyVirtualKeyToXKeyCode(97);
  ASSERT_EQ(LX11GrabKey(other, f6, kLX11ControlMask), kLX11GrabDone);

  EXPECT_FALSE(appLevel.Register(&window, 4, LKey(0x10000 | (97u << 24), false)));
  auto* registration = appLevel.Find(&window, 4);
  ASSERT_NE(registration, nullptr);  // kept, never fires
  EXPECT_EQ(registration->status, LHotKeyEventHandlerAppLevel::kHeldByOtherProgram);
  ASSERT_EQ(refused, std::vector<int>{4});
  EXPECT_NE(messages[0].find("used by another program"), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find("Ctrl+F6"), std::string::npos) << messages[0];

  // We are still connected and working: another key grabs and fires.
  ASSERT_TRUE(appLevel.Register(&window, 5, LKey(0x10000 | (98u << 24), false)));
  Press("ctrl+F7", 2);
  EXPECT_EQ(window.events, (std::vector<std::string>{"press 5", "release 5"}));
  LX11Close(other);
}

TEST_F(HotKey, UnregisterReleasesTheGrab) {
  ASSERT_TRUE(appLevel.Register(&window, 2, LKey(0x80000 | (100u << 24), false)));  // option + F8
  LX11Connection* other = LX11Open(nullptr);
  ASSERT_NE(other, nullptr);
  const uint32_t f8 = LKeyVirtualKeyToXKeyCode(100);
  EXPECT_EQ(LX11GrabKey(other, f8, kLX11Mod1Mask), kLX11GrabHeldByOther);
  appLevel.Unregister(&window, 2);
  EXPECT_EQ(LX11GrabKey(other, f8, kLX11Mod1Mask), kLX11GrabDone);
  LX11Close(other);
}

TEST_F(HotKey, ModifierStateOfTheServer) {
  ASSERT_EQ(system("xdotool keydown ctrl keydown shift"), 0);
  EXPECT_TRUE(LKeyIsModifierPressed(kLKeyCommand));
  EXPECT_TRUE(LKeyIsModifierPressed(kLKeyShift));
  EXPECT_FALSE(LKeyIsModifierPressed(kLKeyOption));
  EXPECT_TRUE(LKeyIsModifierPressed(kLKeyCommand | kLKeyShift));  // the whole current code
  EXPECT_EQ(LKeyGetCurrentKey().code & kLKeyModifierMask, uint32_t(kLKeyCommand | kLKeyShift));
  ASSERT_EQ(system("xdotool keyup shift keyup ctrl"), 0);
  EXPECT_FALSE(LKeyIsModifierPressed(kLKeyCommand));
  EXPECT_FALSE(LKeyIsModifierPressed(kLKeyShift));
  EXPECT_FALSE(LKeyIsModifierPressed(0x123));  // not a single modifier
}

}  // namespace
