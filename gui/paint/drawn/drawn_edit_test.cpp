// The single-line edit without a window: key bindings, typing filters,
// commands for user edits only, focus and the caret's blink on a manual clock.
#include "gui/paint/drawn/drawn_edit.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "gui/paint/drawn/drawn_test_support.h"
#include "gui/paint/paint_test_support.h"

namespace {

using EditDialog = movra_drawn_testing::Dialog;

// Every test gets a fresh dialog and edit, with the manual clock installed before the edit is
// created. The edit's id, 11, is also the index under which the dialog counts its commands.
class DrawnEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    movra_paint_testing::EnsureApplication();
    LDrawnSetClock(&clock);
    dialog.rect = LDrawnRect(0, 0, 400, 100);
    edit = LDrawnEdit::Create(&dialog, 11, LDrawnRect(10, 10, 300, 34));
  }
  // The clock is a member, so the pointer given to the drawn code must be withdrawn before the
  // fixture is destroyed.
  void TearDown() override { LDrawnSetClock(nullptr); }
  void SetText(const char* text) {
    LStringLongTemplate<char> s(text);
    edit->HandleMessage(LControlPropertyMessage(kLMsgSetLongText, &s));
  }
  std::string Text() {
    char out[260] = {};
    edit->HandleMessage(LControlPropertyMessage(kLMsgGetText, out));
    return out;
  }
  void Key(uint32_t code) { edit->HandleEvent(LDrawnEvent(kLEvKeyDown, code, 0)); }
  void Type(const char* text) {
    // The cast to uint8_t keeps a negative char from being sign-extended into a huge character
    // code.
    for (const char* p = text; *p; ++p) edit->HandleEvent(LDrawnEvent(kLEvChar, static_cast<uint8_t>(*p), 0));
  }
  LDrawnManualClock clock;
  EditDialog dialog;
  LDrawnEdit* edit = nullptr;
};

// The key sits in the top byte and the modifiers lower down, so a case can join them with a
// bitwise or.
constexpr uint32_t kLeft = 0x7B000000, kRight = 0x7C000000, kHome = 0x73000000, kEnd = 0x77000000, kDelete = 0x33000000,
                   kForwardDelete = 0x75000000, kCommand = 0x10000, kShift = 0x20000;

// A cleared selection reads as 0, 0, not as the caret twice. In the first two cases End puts the
// caret at 7 and two Shift-Lefts select 5 to 7 with the caret at 5. Left then stays at 5, while
// Right moves one on to 6.
TEST_F(DrawnEdit, KeyBindings) {
  struct Case {
    const char* name;
    uint32_t setup[3];  // keys before the one under test (0 ends)
    uint32_t key;
    const char* text;
    uint32_t caret, selectionStart, selectionEnd;
  } cases[] = {
      {"Left collapses a selection to its start", {kEnd, kLeft | kShift, kLeft | kShift}, kLeft, "one two", 5, 0, 0},
      {"Right from the caret clears the selection", {kEnd, kLeft | kShift, kLeft | kShift}, kRight, "one two", 6, 0, 0},
      {"Home", {0}, kHome, "one two", 0, 0, 0},
      {"Shift-End extends", {kHome}, kEnd | kShift, "one two", 7, 0, 7},
      {"Command-Left to the word start", {kEnd}, kLeft | kCommand, "one two", 4, 0, 0},
      {"Command-Right to the word end", {kHome}, kRight | kCommand, "one two", 3, 0, 0},
      {"Delete", {kEnd}, kDelete, "one tw", 6, 0, 0},
      {"Command-Delete deletes the word", {kEnd}, kDelete | kCommand, "one ", 4, 0, 0},
      {"Forward Delete keeps the caret", {kHome}, kForwardDelete, "ne two", 0, 0, 0},
      {"Command-Forward Delete", {kHome}, kForwardDelete | kCommand, " two", 0, 0, 0},
      {"Delete takes a selection only", {kEnd, kLeft | kShift}, kDelete, "one tw", 6, 0, 0},
      {"Command-A", {0}, 'A' | kCommand, "one two", 7, 0, 7},
  };
  for (const Case& c : cases) {
    SetText("one two");
    // Unused setup slots are zero-filled by the aggregate initialisation, and zeros are skipped.
    for (uint32_t k : c.setup)
      if (k) Key(k);
    Key(c.key);
    EXPECT_EQ(Text(), c.text) << c.name;
    EXPECT_EQ(edit->caret, c.caret) << c.name;
    EXPECT_EQ(edit->selectionStart, c.selectionStart) << c.name;
    EXPECT_EQ(edit->selectionEnd, c.selectionEnd) << c.name;
  }
}

TEST_F(DrawnEdit, TypingFiltersAndCommands) {
  SetText("");
  EXPECT_EQ(dialog.commands[11], 0) << "set by the program: no command";
  // The hex escape ends before z, which is no hex digit, so three characters are sent. The control
  // character is refused without a command, hence the count of 2.
  Type("a\x01z");
  EXPECT_EQ(Text(), "az");
  EXPECT_EQ(dialog.commands[11], 2) << "one command per typed character";
  EXPECT_EQ(edit->HandleEvent(LDrawnEvent(kLEvChar, '\r', 0)), 0) << "Return goes on to the dialog";
  EXPECT_EQ(edit->HandleEvent(LDrawnEvent(kLEvChar, '\t', 0)), 0) << "Tab goes on to the dialog";
  edit->HandleMessage(LControlPropertyMessage(kLMsgSetDigitsOnly, 1));
  Type("1b2");
  // Digits-only filters new input and leaves the letters already there.
  EXPECT_EQ(Text(), "az12");
  edit->HandleMessage(LControlPropertyMessage(kLMsgSetReadOnly, 1));
  Type("3");
  Key(kDelete);
  EXPECT_EQ(Text(), "az12");
  EXPECT_TRUE(LDrawnEditAcceptsCharacter(u'\u00e9', false));
  EXPECT_FALSE(LDrawnEditAcceptsCharacter(u'\n', false));
  EXPECT_FALSE(LDrawnEditAcceptsCharacter(u'x', true));
}

TEST_F(DrawnEdit, FocusSelectsAllAndTheCaretBlinks) {
  SetText("hello");
  dialog.SetFocus(edit->handle, true);
  EXPECT_EQ(edit->selectionEnd, 5u);
  EXPECT_TRUE(edit->caretShown);
  // One blink phase lasts 530 on the clock, so two advances bring the caret back.
  clock.Advance(530);
  EXPECT_FALSE(edit->caretShown);
  clock.Advance(530);
  EXPECT_TRUE(edit->caretShown);
  dialog.SetFocus(0, false);
  EXPECT_FALSE(edit->caretShown);
  EXPECT_EQ(edit->selectionStart, edit->selectionEnd);
  // Three whole blink phases fit into 2000, an odd number, so a timer left running would end with
  // the caret shown.
  clock.Advance(2000);
  EXPECT_FALSE(edit->caretShown) << "no blinking without the focus";
  // Focus gained by a click keeps the caret where the click put it.
  dialog.HandleEvent(LDrawnPointEvent(kLEvMouseDown, 12, 20));
  dialog.HandleEvent(LDrawnPointEvent(kLEvMouseUp, 12, 20));
  EXPECT_EQ(dialog.focusHandle, edit->handle);
  EXPECT_EQ(edit->selectionStart, edit->selectionEnd);
  // The click at x 12 lies 2 to the right of the edit's left edge, before the first letter.
  EXPECT_EQ(edit->caret, 0u);
}

}  // namespace
