// Keys through real xkbcommon keymaps ("us" and "de"); no X server needed.
#include "core/os/key.h"

#include <gtest/gtest.h>

#include <clocale>
#include <iterator>
#include <string>
#include <vector>

#include "core/os/key_table.h"

namespace {

// X key codes by keyboard position (evdev + 8).
constexpr uint32_t kXKeyA = 38, kXKey1 = 10, kXKeyZ = 52, kXKeyY = 29, kXKeyF5 = 71,
                   kXKeyCtrl = 37, kXKeyMinus = 20;
constexpr uint32_t kXShift = 1, kXLock = 2, kXControl = 4, kXAlt = 8, kXSuper = 64;

void UseLayout(const char* layout) {
  ASSERT_TRUE(LKeySelectKeyboardLayout("evdev", "pc105", layout, nullptr, nullptr)) << layout;
}

std::string Text(uint32_t code, bool capsLock = false) {
  char out[260];
  LKey(code, capsLock).GetText(out);
  return out;
}

struct TranslateCase {
  const char* layout;
  uint16_t virtualKey;
  uint32_t modifiers;
  uint16_t expected;
};

TEST(Key, TranslatesVirtualKeysThroughLayouts) {
  const std::vector<TranslateCase> cases = {
      {"us", 0, 0, 'a'},        {"us", 0, kLKeyTranslateShift, 'A'},
      {"us", 0, kLKeyTranslateCapsLock, 'A'},
      {"us", 18, 0, '1'},       {"us", 18, kLKeyTranslateShift, '!'},
      {"us", 19, kLKeyTranslateShift, '@'},
      {"us", 6, 0, 'z'},        {"us", 16, 0, 'y'},
      {"us", 27, 0, '-'},       {"us", 41, 0, ';'},
      {"us", 0, kLKeyTranslateCommand, 'a'},  // command does not change the character
      {"us", 36, 0, '\r'},      {"us", 96, 0, 0},  // F5 gives no character
      {"us", 83, 0, '1'},       {"us", 65, 0, '.'},  // keypad keys give their digits
      {"de", 65, 0, ','},       // the German keypad has a decimal comma
      {"de", 6, 0, 'y'},        {"de", 16, 0, 'z'},
      {"de", 19, kLKeyTranslateShift, '"'},
      {"de", 27, 0, 0xDF},      // sharp s where US has '-'
      {"de", 41, 0, 0xF6},      {"de", 41, kLKeyTranslateShift, 0xD6},
      {"de", 50, 0, 0},         // dead circumflex: no character
      {"de", 0, kLKeyTranslateCapsLock, 'A'},
  };
  for (const TranslateCase& c : cases) {
    UseLayout(c.layout);
    EXPECT_EQ(LKeyTranslateVirtualKey(c.virtualKey, c.modifiers), c.expected)
        << c.layout << " key " << c.virtualKey << " modifiers " << c.modifiers;
  }
}

TEST(Key, FindsTheKeyOfACharacter) {
  UseLayout("us");
  EXPECT_EQ(LKeyCharToVirtualKey('z'), 6);
  EXPECT_EQ(LKeyCharToVirtualKey('R'), 15);  // found on the shifted level
  EXPECT_EQ(LKeyCharToVirtualKey('@'), 19);
  EXPECT_EQ(LKeyCharToVirtualKey(0x10000 | 'r'), 15);  // only the low 16 bits count
  EXPECT_EQ(LKeyCharToVirtualKey(0xDF), 0);              // no sharp s on US keys
  UseLayout("de");
  EXPECT_EQ(LKeyCharToVirtualKey('z'), 16);
  EXPECT_EQ(LKeyCharToVirtualKey(0xDF), 27);
  EXPECT_EQ(LKeyCharToVirtualKey(0xF6), 41);
  EXPECT_EQ(LKeyCharToVirtualKey('@'), 12);  // AltGr + Q
}

TEST(Key, UnknownLayoutLeavesNoLayout) {
  EXPECT_FALSE(LKeySelectKeyboardLayout("evdev", "pc105", "no-such-layout", nullptr, nullptr));
  EXPECT_EQ(LKeyGetKeyboardLayout(), nullptr);
  EXPECT_EQ(LKeyTranslateVirtualKey(0, 0), 0);
  EXPECT_EQ(LKeyCharToVirtualKey('z'), 0);
  EXPECT_EQ(Text(0x10000 | 'Z'), "Ctrl+Z");  // printable characters need no layout
  EXPECT_EQ(Text(0x10000 | 0x1B), "Ctrl+Unknown");
  UseLayout("us");
  EXPECT_NE(LKeyGetKeyboardLayout(), nullptr);
}

TEST(Key, ReadsXKeyEvents) {
  UseLayout("us");
  LKey key = LKeyFromXKeyEvent(kXKeyA, kXControl | kXShift);
  EXPECT_EQ(key.code, 0x30041u);
  EXPECT_FALSE(key.capsLock);
  key = LKeyFromXKeyEvent(kXKey1, kXControl | kXShift);
  EXPECT_EQ(key.code, 0x30031u);
  key = LKeyFromXKeyEvent(kXKeyF5, kXAlt);
  EXPECT_EQ(key.code, 0x80000u | (96u << 24));
  key = LKeyFromXKeyEvent(kXKeyCtrl, kXSuper);  // a modifier key alone
  EXPECT_EQ(key.code, uint32_t(kLKeyControl));
  key = LKeyFromXKeyEvent(kXKeyA, kXLock);
  EXPECT_EQ(key.code, uint32_t('A'));
  EXPECT_TRUE(key.capsLock);
  EXPECT_EQ(LKeyFromXKeyEvent(kXKeyMinus, 0).code, uint32_t('-'));
  EXPECT_EQ(LKeyFromXKeyEvent(87, 0).code, uint32_t('1'));  // keypad 1, Num Lock off
  EXPECT_EQ(LKeyFromXKeyEvent(300, 0).code, 0u);  // no number for it
  UseLayout("de");
  EXPECT_EQ(LKeyFromXKeyEvent(kXKeyZ, 0).code, uint32_t('Y'));
  EXPECT_EQ(LKeyFromXKeyEvent(kXKeyY, 0).code, uint32_t('Z'));
  EXPECT_EQ(LKeyFromXKeyEvent(kXKeyMinus, 0).code, 0xDFu);
}

TEST(Key, ModifierMasksRoundTrip) {
  // Command is Ctrl, Option is Alt, Control is Super.
  EXPECT_EQ(LKeyModifiersToXState(0x1B0000), kXShift | kXControl | kXAlt | kXSuper);
  EXPECT_EQ(LKeyModifiersFromXState(kXShift | kXControl | kXAlt | kXSuper | kXLock), 0x1B0000u);
}

TEST(Key, ShiftedFlag) {
  UseLayout("us");
  EXPECT_TRUE(LKey('A', false).shifted);
  EXPECT_FALSE(LKey('A', true).shifted);
  EXPECT_TRUE(LKey(0xC4, false).shifted);   // an upper-case Latin-1 letter
  EXPECT_FALSE(LKey(0xD7, false).shifted);  // the multiplication sign is not one
  EXPECT_TRUE(LKey('!', false).shifted);
  EXPECT_FALSE(LKey('1', false).shifted);
  EXPECT_FALSE(LKey(0x10000 | '!', false).shifted);  // codes above 0xFFFF keep it false
  UseLayout("de");
  EXPECT_TRUE(LKey('"', false).shifted);
  EXPECT_FALSE(LKey('@', false).shifted);  // not a shift character on German keys
}

TEST(Key, DisplayText) {
  UseLayout("us");
  struct Case {
    uint32_t code;
    const char* text;
  };
  const Case cases[] = {
      {0x30041, "Ctrl+Shift+A"},
      {0x30031, "Ctrl+!"},          // shift changes the character: no "Shift+"
      {0x20020, "Shift+Space"},
      {0x1A0020, "Alt+Shift+Super+Space"},
      {49u << 24, "Space"},
      {0x180000, "Alt+Super"},
      {96u << 24, "F5"},
      {0x10000 | (122u << 24), "Ctrl+F1"},
      {0x90052, "Ctrl+Alt+R"},
      {53u << 24, "Esc"},
      {108u << 24, "Unknown"},  // a number without a name
      {0, ""},
      {0x0120, "Ġ"},            // a character whose low byte is a blank
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text(c.code), c.text) << std::hex << c.code;
  }
  UseLayout("de");
  EXPECT_EQ(Text(0x10000 | 0xD6), "Ctrl+Ö");
  EXPECT_EQ(Text(0x30000 | '"'), "Ctrl+\"");
}

TEST(Key, CharactersAndLowercaseText) {
  UseLayout("us");
  EXPECT_EQ(LKey('a', false).GetCharacter(), 'a');
  EXPECT_EQ(LKey('A', false).GetCharacter(), 'A');  // the A key, shifted
  EXPECT_EQ(LKey('!', false).GetCharacter(), '!');
  EXPECT_EQ(LKey(0x30031, false).GetCharacter(), '!');
  EXPECT_EQ(LKey(36u << 24, false).GetCharacter(), '\r');
  EXPECT_EQ(LKey(0xE9, false).GetCharacter(), 0xE9);  // not on the layout: as it stands
  char utf8[7];
  LKey(0xE9, false).GetCharacterUTF8(utf8);
  EXPECT_STREQ(utf8, "é");

  setlocale(LC_CTYPE, "C.UTF-8");
  UseLayout("de");
  char lower[260];
  LKey(0x10000 | 0xD6, false).GetLowercaseText(lower);
  EXPECT_STREQ(lower, "ctrl+ö");
  char text[260] = "ÄBC Ω";
  LStringLowercaseLocale(text);
  EXPECT_STREQ(text, "äbc ω");
  setlocale(LC_CTYPE, "C");
}

TEST(Key, VirtualKeyBits) {
  EXPECT_FALSE(LKey(64u << 24, false).IsVirtualKey());  // F17: bit 30 only
  EXPECT_TRUE(LKey(96u << 24, false).IsVirtualKey());
  EXPECT_FALSE(LKey('A', false).IsVirtualKey());
}

TEST(Key, TableRoundTrips) {
  for (uint32_t virtualKey = 0; virtualKey < 128; ++virtualKey) {
    const uint32_t keyCode = LKeyVirtualKeyToXKeyCode(virtualKey);
    if (keyCode != 0) {
      EXPECT_EQ(LKeyXKeyCodeToVirtualKey(keyCode), int(virtualKey)) << virtualKey;
    }
  }
  EXPECT_EQ(LKeyVirtualKeyToXKeyCode(kLVirtualKeyCommand), 37u);  // left Ctrl
  EXPECT_EQ(LKeyVirtualKeyToXKeyCode(kLVirtualKeyControl), 133u);  // left Super
  EXPECT_EQ(LKeyXKeyCodeToVirtualKey(191), 105);  // F13 reads as F13
  EXPECT_EQ(LKeyXKeyCodeToVirtualKey(3), -1);
}

class FakeWindow : public LKeyCommandTarget {
public:
  void SendCommand(int32_t command) override { commands.push_back(command); }
  void ShowHelp() override { ++helps; }
  bool IsModalPanel() const override { return modal; }
  std::vector<int32_t> commands;
  int helps = 0;
  bool modal = false;
};

TEST(Key, StandardCommands) {
  struct Case {
    uint32_t code;
    int32_t command;
  };
  const Case cases[] = {
      {0x1002C, LFourCharCode("pref")}, {0x10048, LFourCharCode("hide")},
      {0x90048, LFourCharCode("hido")}, {0x1004D, LFourCharCode("mini")},
      {0x9004D, LFourCharCode("mina")}, {0x10051, LFourCharCode("quit")},
      {0x10057, LFourCharCode("not!")}, {0x190052, 9400},
  };
  for (const Case& c : cases) {
    FakeWindow window;
    EXPECT_TRUE(LMacHandleStandardCommand(&window, c.code, nullptr, 0));
    ASSERT_EQ(window.commands.size(), 1u);
    EXPECT_EQ(window.commands[0], c.command);
  }
  EXPECT_EQ(LFourCharCode("quit"), 0x71756974);

  FakeWindow window;
  EXPECT_TRUE(LMacHandleStandardCommand(&window, 0x3002F, nullptr, 0));
  EXPECT_EQ(window.helps, 1);
  EXPECT_FALSE(LMacHandleStandardCommand(&window, 0x10000 | 'J', nullptr, 0));

  // A table entry wins over the standard key; flags are not compared.
  LKeyToCommandMap table[2];
  table[0].key.code = 0x10051;
  table[0].key.shifted = true;
  table[0].command = 77;
  table[1].key.code = 0x33010000;  // command + Delete only
  table[1].command = 88;
  EXPECT_TRUE(LMacHandleStandardCommand(&window, 0x10051, table, 2));
  EXPECT_TRUE(LMacHandleStandardCommand(&window, 0x33000000, table, 2));  // plain Delete
  ASSERT_EQ(window.commands.size(), 2u);
  EXPECT_EQ(window.commands[0], 77);
  EXPECT_EQ(window.commands[1], 88);
  EXPECT_FALSE(LMacHandleStandardCommand(&window, 0x33000000, table, 1));

  EXPECT_FALSE(LMacHandleStandardCommand(&window, 0x35000000, nullptr, 0));  // not modal
  window.modal = true;
  window.commands.clear();
  EXPECT_TRUE(LMacHandleStandardCommand(&window, 0x35000000, nullptr, 0));
  ASSERT_EQ(window.commands.size(), 1u);
  EXPECT_EQ(window.commands[0], LFourCharCode("not!"));
}

// A row is shadowed when an earlier row has its key: the look-up never
// reaches it. The first row of a key, and a command's later row with a key
// of its own, are not.
TEST(Key, ShadowedRows) {
  const LKeyToCommandMap table[] = {{LKey(kLKeyCommand | 'L', false), 1004},
                                    {LKey(kLKeyCommand | 'U', false), 2709},
                                    {LKey(kLKeyCommand | 'L', false), 2710},
                                    {LKey(kLKeyShift | 'L', false), 2710},
                                    {LKey(kLKeyCommand | 'U', false), 2709}};
  const bool shadowed[] = {false, false, true, false, true};
  for (size_t i = 0; i < std::size(table); ++i) EXPECT_EQ(LKeyRowIsShadowed(table, i), shadowed[i]) << i;
  EXPECT_FALSE(LKeyRowIsShadowed(nullptr, 0));
}

}  // namespace
