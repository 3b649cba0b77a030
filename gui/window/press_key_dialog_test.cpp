/*
 * Checks the key filter with hand-made codes, then the whole dialog with Qt key events, and
 * finally the clipboard's text functions. The dialog blocks its caller, so the key events are
 * scheduled on a timer before it runs.
 */
#include "gui/window/press_key_dialog.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QTimer>

#include "gui/window/clipboard.h"
#include "gui/window/window_test_app.h"

TEST(PressKey, WhichKeysAreCaptured) {
  struct Case {
    uint32_t code;
    bool handled, captured;
  } cases[] = {
      {0x20000, false, false},                // shift alone
      {0x80000, false, false},                // option alone
      {0x100000, false, false},               // control alone
      {0x10000, true, false},                 // command alone: swallowed
      {0x20000 | 0x80000, true, false},       // two modifiers
      {(53u << 24) | 0x10000, false, false},  // Escape: the dialog cancels
      {36u << 24, true, false},               // Return: swallowed
      {(0x60u << 24) | 0x10000, true, true},  // Command-F5
      {0x10000 | 0x20000 | 'R', true, true},
  };
  // A new dialog for each case starts with captured at code 0, so a key from an earlier case
  // cannot pass for a result.
  for (const auto& c : cases) {
    LPressKeyDialog dialog;
    EXPECT_EQ(dialog.OnKeyDown(LKey(c.code, false)), c.handled) << std::hex << c.code;
    EXPECT_EQ(dialog.captured.code, c.captured ? c.code : 0u) << std::hex << c.code;
  }
}

TEST(PressKey, ARealKeyEndsTheDialogWithIt) {
  LTestApp();
  QTimer::singleShot(50, [] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    // Without a focused child the key goes to the modal window itself.
    QWidget* target = modal->focusWidget() ? modal->focusWidget() : modal;
    QTest::keyClick(target, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
  });
  LKey key(0x1234, false);
  EXPECT_TRUE(LRunPressKeyDialog(nullptr, key));
  EXPECT_EQ(key.code & 0x00FF0000u, 0x10000u | 0x20000u);  // Command (Ctrl here) and shift
  // Only the presence of a character is checked, not its exact value.
  EXPECT_NE(key.code & 0xFFFFu, 0u);

  QTimer::singleShot(50, [] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    QTest::keyClick(modal->focusWidget() ? modal->focusWidget() : modal, Qt::Key_Escape);
  });
  // key still holds the combination from the first run, so the zero below shows that a cancelled
  // run clears it.
  EXPECT_FALSE(LRunPressKeyDialog(nullptr, key));
  EXPECT_EQ(key.code, 0u);
}

TEST(Clipboard, TextRoundTripsAsUtf8AndUtf16) {
  LTestApp();
  LClipboardSetText("héllo");
  LStringLongTemplate<char> utf8;
  ASSERT_TRUE(LClipboardGetText(utf8));
  EXPECT_STREQ(utf8.data, "héllo");
  LStringLongTemplate<char16_t> utf16;
  ASSERT_TRUE(LClipboardGetText(utf16));
  EXPECT_EQ(std::u16string(utf16.data), u"héllo");

  LClipboardSetText(u"wörld \U0001F600");
  // The same buffer is read again, so the new text has to replace the old. U+1F600 is two units in
  // UTF-16 and the four bytes F0 9F 98 80 in UTF-8.
  ASSERT_TRUE(LClipboardGetText(utf8));
  EXPECT_STREQ(utf8.data, "wörld \xF0\x9F\x98\x80");

  LClipboardSetText("");
  // An empty text is reported like no text at all.
  EXPECT_FALSE(LClipboardGetText(utf8));
  // A clipboard that holds only a picture has no text to return.
  QImage picture(4, 4, QImage::Format_ARGB32);
  picture.fill(Qt::red);
  QGuiApplication::clipboard()->setImage(picture);
  EXPECT_FALSE(LClipboardGetText(utf16));
}
