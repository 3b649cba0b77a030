// The key capture of the "Press Key" dialog, fed through the view's key
// dispatch as the dialog's view would.
#include "core/os/press_key.h"

#include <gtest/gtest.h>

namespace {

TEST(PressKey, WhatEachKeyDoes) {
  const struct {
    uint32_t code;
    LPressKeyHandler::Action action;
  } cases[] = {
      {kLKeyShift, LPressKeyHandler::kNotHandled},
      {kLKeyOption, LPressKeyHandler::kNotHandled},
      {kLKeyControl, LPressKeyHandler::kNotHandled},
      {kLKeyCommand, LPressKeyHandler::kSwallowed},
      {kLKeyShift | kLKeyOption, LPressKeyHandler::kSwallowed},
      {53u << 24, LPressKeyHandler::kNotHandled},                // Escape
      {kLKeyCommand | (53u << 24), LPressKeyHandler::kNotHandled},
      {36u << 24, LPressKeyHandler::kSwallowed},                 // Return
      {kLKeyShift | (36u << 24), LPressKeyHandler::kSwallowed},
      {kLKeyCommand | (96u << 24), LPressKeyHandler::kCaptured},  // command + F5
      {0x90052, LPressKeyHandler::kCaptured},                     // command + option + R
      {'A', LPressKeyHandler::kCaptured},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LPressKeyHandler::Classify(c.code), c.action) << std::hex << c.code;
  }
}

TEST(PressKey, CommandAloneThenCommandF5IsCaptured) {
  LPressKeyHandler handler;
  int ended = 0;
  handler.onCaptured = [&] { ++ended; };
  handler.Reset();
  // Shift alone goes on to the view and captures nothing; so does Escape,
  // which the dialog itself turns into a cancel.
  EXPECT_FALSE(handler.HandleKeyDown(LKey(kLKeyShift, false), false));
  EXPECT_FALSE(handler.HandleKeyDown(LKey(53u << 24, false), false));
  // Command alone and Return are swallowed.
  EXPECT_TRUE(handler.HandleKeyDown(LKey(kLKeyCommand, false), false));
  EXPECT_TRUE(handler.HandleKeyDown(LKey(36u << 24, false), false));
  EXPECT_FALSE(handler.HasKey());
  EXPECT_EQ(ended, 0);

  LKey f5(kLKeyCommand | (96u << 24), true);
  EXPECT_TRUE(handler.HandleKeyDown(f5, false));
  ASSERT_TRUE(handler.HasKey());
  EXPECT_EQ(handler.GetKey().code, kLKeyCommand | (96u << 24));
  EXPECT_TRUE(handler.GetKey().capsLock);  // the flags come along
  EXPECT_EQ(ended, 1);
  handler.Reset();
  EXPECT_FALSE(handler.HasKey());
}

}  // namespace
