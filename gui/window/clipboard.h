// Plain text on the system clipboard (QClipboard), as UTF-8 or UTF-16.
#pragma once

#include "core/base/string_long.h"

// True when the clipboard held text that is not empty; text is emptied first.
bool LClipboardGetText(LStringLongTemplate<char>& text);
bool LClipboardGetText(LStringLongTemplate<char16_t>& text);
// Replaces the clipboard's contents by the text (an empty text empties it).
void LClipboardSetText(const char* text);
void LClipboardSetText(const char16_t* text);
