// The key dispatch of a view's key handler.
#include "core/os/key_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Handler : public LKeyHandler {
 public:
  bool OnCharacter(uint32_t character) override {
    log.push_back("char " + std::to_string(character));
    return true;
  }
  bool OnKeyDown(LKey key) override {
    log.push_back("down " + std::to_string(key.code));
    return handleDown;
  }
  bool OnKeyRepeat(LKey key) override {
    log.push_back("repeat " + std::to_string(key.code));
    return false;
  }
  bool OnKeyUp(LKey key) override {
    log.push_back("up " + std::to_string(key.code));
    return handleUp;
  }
  bool handleDown = false;
  bool handleUp = false;
  std::vector<std::string> log;
};

TEST(KeyHandler, DispatchOrder) {
  ASSERT_TRUE(LKeySelectKeyboardLayout("evdev", "pc105", "us", nullptr, nullptr));
  Handler handler;
  EXPECT_TRUE(handler.HandleKeyDown(LKey('Q', false), false));
  EXPECT_EQ(LKeyGetCurrentKey().code, uint32_t('Q'));
  EXPECT_TRUE(handler.HandleKeyDown(LKey('Q', false), true));
  // With command held no character is typed.
  EXPECT_FALSE(handler.HandleKeyDown(LKey(0x10051, false), false));
  handler.handleDown = true;
  EXPECT_TRUE(handler.HandleKeyDown(LKey('W', false), false));
  EXPECT_EQ(handler.log,
            (std::vector<std::string>{"down 81", "char 81", "repeat 81", "char 81", "down 65617", "down 87"}));
  // The base class handles nothing.
  LKeyHandler plain;
  EXPECT_FALSE(plain.HandleKeyDown(LKey('a', false), false));
}

// A key going up reaches OnKeyUp (or OnKeyRepeat) without its modifier
// bits; the current key keeps only its modifiers; no character is typed.
TEST(KeyHandler, KeyUp) {
  Handler handler;
  const uint32_t shiftA = kLKeyShift | kLKeyCommand | 'A';
  EXPECT_FALSE(handler.HandleKeyDown(LKey(shiftA, false), false));
  EXPECT_EQ(LKeyGetCurrentKey().code, shiftA);
  EXPECT_FALSE(handler.HandleKeyUp(LKey(shiftA, false), false));
  EXPECT_EQ(LKeyGetCurrentKey().code, uint32_t(kLKeyShift | kLKeyCommand));
  handler.handleUp = true;
  EXPECT_TRUE(handler.HandleKeyUp(LKey(kLKeyOption | 'B', false), false));
  EXPECT_FALSE(handler.HandleKeyUp(LKey(kLKeyOption | 'B', false), true));
  EXPECT_EQ(handler.log, (std::vector<std::string>{"down " + std::to_string(shiftA), "up 65", "up 66", "repeat 66"}));
  LKeyHandler plain;
  EXPECT_FALSE(plain.HandleKeyUp(LKey('a', false), false));
}

}  // namespace
