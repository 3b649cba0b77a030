// The display text of a key: its modifiers' names and the key's name,
// joined with "+" ("Ctrl+Shift+A").
#include <cwctype>
#include <cstring>
#include <string>

#include "core/os/key.h"
#include "core/os/key_case.h"
#include "core/text/utf.h"

namespace {

struct LKeyName {
  uint8_t virtualKey;
  const char* name;
};

constexpr LKeyName kKeyNames[] = {
    {36, "Return"},          {48, "Tab"},          {49, "Space"},        {51, "Backspace"},   {53, "Esc"},
    {57, "Caps Lock"},  {64, "F17"},        {71, "Num Lock"}, {72, "Volume Up"},
    {73, "Volume Down"}, {74, "Mute"},      {76, "Enter"},        {79, "F18"}, {80, "F19"},
    {90, "F20"},        {96, "F5"},         {97, "F6"},       {98, "F7"},  {99, "F3"},
    {100, "F8"},        {101, "F9"},        {103, "F11"},     {105, "F13"}, {106, "F16"},
    {107, "F14"},       {109, "F10"},       {110, "Menu"},    {111, "F12"}, {113, "F15"},
    {114, "Help"},      {115, "Home"},         {116, "Page Up"},       {117, "Delete"},  {118, "F4"},
    {119, "End"},         {120, "F2"},        {121, "Page Down"},       {122, "F1"}, {123, "Left"},
    {124, "Right"},         {125, "Down"},         {126, "Up"},
};

// Letter and digit keys have no row, so the 0 that LKeyCharToVirtualKey gives for no match reads
// as "Unknown".
const char* LKeyGetName(uint32_t virtualKey) {
  for (const LKeyName& entry : kKeyNames) {
    if (entry.virtualKey == virtualKey) {
      return entry.name;
    }
  }
  return "Unknown";
}

// The modifiers' names as this system's keyboards label them (Command is
// Ctrl, Option is Alt, Control is Super), each followed by "+".
void LKeyAppendModifiers(LStringLongTemplate<char>& out, uint32_t code, bool withShift) {
  // The order of these lines is the display order: 0x1A0020 gives "Alt+Shift+Super+Space".
  if (code & kLKeyCommand) out.Append("Ctrl+");
  if (code & kLKeyOption) out.Append("Alt+");
  if (withShift && (code & kLKeyShift)) out.Append("Shift+");
  if (code & kLKeyControl) out.Append("Super+");
}

}  // namespace

void LKey::GetText(LStringLongTemplate<char>& out) const {
  out = "";
  const uint32_t c = code & kLKeyCharacterMask;
  // Space is taken before the printable branch, which would append a bare blank.
  if (c == ' ') {
    LKeyAppendModifiers(out, code, true);
    out.Append("Space");
    return;
  }
  if (code == 0) {
    return;
  }
  // Shift is named only when it leaves the character alone. 0x30031 on "us" shows "Ctrl+!", since
  // GetCharacter already gives the shifted character.
  LKeyAppendModifiers(out, code, !ShiftChangesCharacter());
  if ((code & ~kLKeyModifierMask) == 0) {
    // Modifiers only: without the "+" that would lead to a key.
    if (out.data && out.data[0]) {
      // 0x180000 has become "Alt+Super+" by now; dropping the last character gives "Alt+Super".
      std::string text = out.data;
      text.pop_back();
      out = text.c_str();
    }
    return;
  }
  if (c != 0 && LKeyIsPrintable(c)) {
    char utf8[8];
    // Upper-cased so that 'a' and 'A' both show as "A".
    const wchar_t text[2] = {static_cast<wchar_t>(LKeyUpper(GetCharacter())), 0};
    LCopyUTF8FromUTF32(utf8, text, sizeof(utf8));
    out.Append(utf8);
    return;
  }
  // The top byte holds a virtual key number, as in 96 << 24 for F5. When it is zero the code
  // carries a character, and the layout is searched for its key: 0x0D on "us" finds 36, "Return".
  uint32_t virtualKey = code >> 24;
  if (virtualKey == 0) {
    if (!LKeyGetKeyboardLayout()) {
      out.Append("Unknown");
      return;
    }
    virtualKey = LKeyCharToVirtualKey(c);
  }
  out.Append(LKeyGetName(virtualKey));
}

// out must have room for 260 bytes; longer text is cut.
void LKey::GetText(char* out) const {
  LStringLongTemplate<char> text;
  GetText(text);
  utf8strlcpy(out, text.data ? text.data : "", 260);
}

void LKey::GetLowercaseText(char* out) const {
  GetText(out);
  LStringLowercaseLocale(out);
}

// Works in place through UTF-32, because towlower takes whole characters while a letter such as
// "Ä" is two bytes in UTF-8. The result depends on the LC_CTYPE locale. Lower case can take more
// bytes than the original, so text needs its full 260-byte buffer, not just its current length.
void LStringLowercaseLocale(char* text) {
  char32_t wide[261];
  LCopyUTF32FromUTF8Native(wide, text, 261);
  for (char32_t* c = wide; *c; ++c) {
    *c = static_cast<char32_t>(towlower(static_cast<wint_t>(*c)));
  }
  LCopyUTF8FromUTF32Native(text, wide, 260);
}
