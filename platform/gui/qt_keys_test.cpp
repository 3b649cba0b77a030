/*
 * Checks the key conversion for events without an X key code, and the modifier and virtual key
 * lookups in both directions. The events are built by hand, so neither a window nor a real
 * keyboard takes part.
 */
#include "platform/gui/qt_keys.h"

#include <gtest/gtest.h>

#include <QInputDevice>
#include <QKeyEvent>

#include "core/os/key_table.h"

TEST(QtKeysTest, KeysOfQtEventsWithoutXKeyCodes) {
  struct Case {
    const char *name;
    int qtKey;
    Qt::KeyboardModifiers modifiers;
    const char *text;
    uint32_t code;
  };
  // The control rows carry the control character as text, "\x18" for Ctrl+X, yet expect 'X': the
  // key number is used before the text.
  const Case cases[] = {
      {"escape", Qt::Key_Escape, Qt::NoModifier, "\x1b", uint32_t(kLVirtualKeyEscape) << 24},
      {"return", Qt::Key_Return, Qt::NoModifier, "\r", uint32_t(kLVirtualKeyReturn) << 24},
      {"F1", Qt::Key_F1, Qt::NoModifier, "", uint32_t(kLVirtualKeyF1) << 24},
      {"option F5", Qt::Key_F5, Qt::AltModifier, "", (uint32_t(kLVirtualKeyF5) << 24) | kLKeyOption},
      {"letter", Qt::Key_A, Qt::NoModifier, "a", 'A'},
      {"command x", Qt::Key_X, Qt::ControlModifier, "\x18", kLKeyCommand | 'X'},
      {"command shift z", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "\x1a", kLKeyCommand | kLKeyShift | 'Z'},
      {"super is control", Qt::Key_K, Qt::MetaModifier, "k", kLKeyControl | 'K'},
      {"digit", Qt::Key_5, Qt::NoModifier, "5", '5'},
  };
  // Our own keyboard, so that Qt makes no process-wide one for the events.
  const QInputDevice keyboard(QStringLiteral("test keyboard"), 1, QInputDevice::DeviceType::Keyboard);
  for (const Case &c : cases) {
    // The three zeros are the native scan code, virtual key and modifiers. A scan code of 0 sends
    // the conversion past its X branch.
    const QKeyEvent event(QEvent::KeyPress, c.qtKey, c.modifiers, 0, 0, 0, QString::fromLatin1(c.text), false, 1, &keyboard);
    EXPECT_EQ(LKeyFromQtKeyEvent(event).code, c.code) << c.name;
  }
}

TEST(QtKeysTest, ModifiersBothWays) {
  const unsigned all = Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier;
  EXPECT_EQ(LKeyModifiersFromQt(all), kLKeyCommand | kLKeyShift | kLKeyOption | kLKeyControl);
  EXPECT_EQ(LKeyModifiersToQt(kLKeyCommand | kLKeyShift | kLKeyOption | kLKeyControl), all);
  // The trip starts at the virtual key because that direction is stable: 48 becomes Key_Tab and
  // then 48 again, while Key_Backtab would return as Key_Tab.
  for (int virtualKey : {36, 48, 53, 96, 122, 123, 126}) {
    EXPECT_EQ(LKeyVirtualKeyFromQtKey(LKeyQtKeyFromVirtualKey(virtualKey)), virtualKey);
  }
  EXPECT_EQ(LKeyVirtualKeyFromQtKey(Qt::Key_A), -1);
}
