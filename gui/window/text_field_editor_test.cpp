/*
 * Drives real text fields in a shown window with simulated keys and clicks, then looks at the
 * text, the clipboard, the focus and the commands the window recorded. Most tests build a Fixture,
 * whose accelerators compete with the fields for the same keys. Qt's Control modifier plays
 * Command here, and Alt plays Option. Two tests need no window: one checks the key rules as a
 * plain table, the other the life of command ids.
 */
#include "gui/window/text_field_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>

#include "core/os/associated_data.h"
#include "core/os/key.h"
#include "core/os/key_table.h"
#include "gui/window/control_commands.h"
#include "gui/window/window.h"
#include "gui/window/window_manager.h"
#include "gui/window/window_test_app.h"

namespace {

constexpr int32_t kFirst = 21;
constexpr int32_t kSecond = 22;
constexpr uint32_t kCutCommand = 900;
constexpr uint32_t kOptionKCommand = 901;
constexpr int32_t kPasteRefusedCommand = 902;

class EditWindow : public LTestCommandRecorder<LWindow> {
 public:
  // Gives null if the control's view is not a QLineEdit.
  QLineEdit* Edit(int32_t id) { return qobject_cast<QLineEdit*>(GetControlView(id)); }
};

// A shown, active window with two text fields and window accelerators on
// Command-X and Command-Option-K.
struct Fixture {
  EditWindow window;
  // The flags apply to the first field only; the second stays plain, for comparison.
  Fixture(uint32_t firstFlags = 0) {
    LTestApp();
    EXPECT_TRUE(window.CreateDialogWindow(300, 120));
    window.CreateEdit(kFirst, firstFlags);
    window.CreateEdit(kSecond, 0);
    window.MoveControl(kFirst, 10, 10, 200, 24);
    window.MoveControl(kSecond, 10, 50, 200, 24);
    LKeyToCommandMap table[2];
    // A key code is the modifier bits joined with the bare lower-case character.
    table[0].key.code = kLKeyCommand | 'x';
    table[0].command = kCutCommand;
    table[1].key.code = kLKeyCommand | kLKeyOption | 'k';
    table[1].command = kOptionKCommand;
    window.SetAccelerators(table, 2);
    window.ShowModeless(nullptr, 2, true);
    window.GetNativeWindow()->activateWindow();
    // Keyboard focus needs an active window, so the tests must not start before this. Commands
    // sent while the window came up are then cleared, which lets the counts start at zero.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.GetNativeWindow()));
    window.commands.clear();
  }
  ~Fixture() { window.Destroy(); }
};

}  // namespace

TEST(TextFieldEditorTest, EditorKeyRules) {
  struct Case {
    uint32_t modifiers;
    uint32_t character;
    int virtualKey;
    LEditorKeyAction action;
  };
  // Modifiers must match exactly: Command-X cuts, but with Shift added it goes to the window. Redo
  // expects the capital 'Z', the one letter the field's own key conversion leaves in upper case.
  // Only the Escape row passes a virtual key; the others pass -1.
  const Case cases[] = {
      {kLKeyCommand, 'x', -1, LEditorKeyAction::kCut},
      {kLKeyCommand, 'c', -1, LEditorKeyAction::kCopy},
      {kLKeyCommand, 'v', -1, LEditorKeyAction::kPaste},
      {kLKeyCommand, 'a', -1, LEditorKeyAction::kSelectAll},
      {kLKeyCommand, 'z', -1, LEditorKeyAction::kUndo},
      {kLKeyCommand | kLKeyShift, 'Z', -1, LEditorKeyAction::kRedo},
      {kLKeyCommand, 'k', -1, LEditorKeyAction::kToWindow},
      {kLKeyCommand | kLKeyOption, 'k', -1, LEditorKeyAction::kToWindow},
      {kLKeyOption, 'e', -1, LEditorKeyAction::kToWindow},
      {kLKeyShift | kLKeyCommand, 'x', -1, LEditorKeyAction::kToWindow},
      {0, 0x1B, kLVirtualKeyEscape, LEditorKeyAction::kDeclined},
      {0, 'q', -1, LEditorKeyAction::kTyped},
      {kLKeyShift, 'Q', -1, LEditorKeyAction::kTyped},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LEditorKeyEquivalent(c.modifiers, c.character, c.virtualKey), c.action)
        << std::hex << c.modifiers << " " << c.character;
  }
}

TEST(TextFieldEditorTest, CommandXCutsInTheFocusedFieldDespiteTheAccelerator) {
  Fixture f;
  QLineEdit* edit = f.window.Edit(kFirst);
  edit->setFocus();
  edit->setText("hello world");
  edit->setSelection(0, 5);
  // Emptied first, so that "hello" can have come only from the cut.
  QApplication::clipboard()->clear();
  QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(edit->text(), " world");
  EXPECT_EQ(QApplication::clipboard()->text(), "hello");
  // Zero shows that the field claimed the key before the accelerator could act on it.
  EXPECT_EQ(f.window.Count(kCutCommand), 0);

  // Without a focused editor the accelerator gets the key.
  f.window.GetNativeWindow()->setFocus();
  QTest::keyClick(f.window.GetNativeWindow(), Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(f.window.Count(kCutCommand), 1);
}

TEST(TextFieldEditorTest, CommandOptionKGoesToTheWindow) {
  Fixture f;
  QLineEdit* edit = f.window.Edit(kFirst);
  edit->setFocus();
  edit->setText("abc");
  QTest::keyClick(edit, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(edit->text(), "abc");
  // The counterpart of the cut test: this combination is no editing key, so the field lets it go
  // and its text stays as it was.
  EXPECT_EQ(f.window.Count(kOptionKCommand), 1);
}

TEST(TextFieldEditorTest, EachFieldUndoesOnlyItsOwnChanges) {
  Fixture f;
  QLineEdit* first = f.window.Edit(kFirst);
  QLineEdit* second = f.window.Edit(kSecond);
  first->setFocus();
  QTest::keyClicks(first, "one");
  second->setFocus();
  QTest::keyClicks(second, "two");
  first->setFocus();
  // Keys typed in a row form one undo step, so a single undo removes all of "one". The second
  // field was edited later, yet it keeps its text because each field has its own history.
  QTest::keyClick(first, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(first->text(), "");
  EXPECT_EQ(second->text(), "two");
  QTest::keyClick(first, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(first->text(), "one");
}

TEST(TextFieldEditorTest, RefusedPasteSendsTheCommandInstead) {
  Fixture f(kLEditRefusePaste);
  QLineEdit* edit = f.window.Edit(kFirst);
  // The refusal is sent by event key, so the field needs an id under that key for the window to
  // count.
  LViewSetCommandId(edit, kPasteRefusedCommand, LEventKeyPasteRefused());
  QApplication::clipboard()->setText("pasted");
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit->text(), "");
  // Exactly one, although the key passes through the field twice: the shortcut question sends
  // nothing, only the key press does.
  EXPECT_EQ(f.window.Count(kPasteRefusedCommand), 1);
  // The other field pastes as usual.
  QLineEdit* other = f.window.Edit(kSecond);
  other->setFocus();
  QTest::keyClick(other, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(other->text(), "pasted");
}

TEST(TextFieldEditorTest, DigitsOnlyAndTabMovesTheFocus) {
  Fixture f(kLEditDigitsOnly);
  QLineEdit* edit = f.window.Edit(kFirst);
  edit->setFocus();
  QTest::keyClicks(edit, "12-3.4");
  // Each key is checked on its own, so '-' and '.' are dropped while the digits around them stay.
  EXPECT_EQ(edit->text(), "1234");
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_EQ(edit->text(), "123");
  QTest::keyClick(edit, Qt::Key_Tab);
  // Tab has to move the focus without leaving a character in the field.
  EXPECT_EQ(edit->text(), "123");
  EXPECT_TRUE(f.window.Edit(kSecond)->hasFocus());
  QTest::keyClick(f.window.Edit(kSecond), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(edit->hasFocus());
}

TEST(TextFieldEditorTest, ClickAndFocusSendTheirCommands) {
  Fixture f;
  QLineEdit* edit = f.window.Edit(kSecond);
  LViewSetCommandId(edit, 950, LEventKeyTextFieldFocus());
  LViewSetCommandId(edit, 951, LEventKeyTextFieldMouseDown());
  // An event key with no id set reads as -1, so 0 remains usable as an id.
  EXPECT_EQ(LViewGetCommandId(edit, LEventKeyPasteRefused()), -1);
  // The focus count of 1 needs a field that was not focused before the click.
  QTest::mouseClick(edit, Qt::LeftButton);
  EXPECT_EQ(f.window.Count(950u), 1);
  EXPECT_EQ(f.window.Count(951u), 1);
}

// A view's command ids go with it: the next view the allocator puts at the
// same address starts with none (a test above left a paste-refused command
// on a field of its window).
TEST(TextFieldEditorTest, CommandIdsGoWithTheirView) {
  LTestApp();
  auto* view = new QWidget;
  LViewSetCommandId(view, 903, LEventKeyPasteRefused());
  LViewSetCommandId(view, 0, LEventKeyAction());
  // These checks prove that both ids were stored, 0 included; without them the zeros after the
  // delete would show nothing.
  ASSERT_EQ(LViewGetCommandId(view, LEventKeyPasteRefused()), 903);
  ASSERT_EQ(LViewGetCommandId(view, LEventKeyAction()), 0);
  // After the delete the address serves only as a lookup key and is not dereferenced.
  const void* address = view;
  delete view;
  EXPECT_EQ(LAssociatedData::GetData(address, LEventKeyPasteRefused()), 0u);
  EXPECT_EQ(LAssociatedData::GetData(address, LEventKeyAction()), 0u);
}
