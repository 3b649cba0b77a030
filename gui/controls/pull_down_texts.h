// Pull-down lists whose items carry a text of their own (the capture-device
// list: the label shows a device's name, the text is its identifier). Each
// item's data is an owned copy of its text.
#pragma once

#include <cstdint>

class LWindow;

struct LPullDownWithTexts {
  LWindow* window = nullptr;
  int32_t id = 0;
};

// When the window exists: adds an item showing label whose data is a copy
// of text, enables the control, and selects the item when it is the first.
void LPullDownAddItemWithText(const LPullDownWithTexts& pullDown, const char* label, const char* text);
// Selects the first item whose text is not empty and occurs inside text;
// item 0 when none does or text is empty; nothing for an empty list.
void LPullDownSelectByText(const LPullDownWithTexts& pullDown, const char* text);
// Frees every item's text, clears the item data and deletes all items.
void LPullDownClearWithTexts(const LPullDownWithTexts& pullDown);
// The text of an item ("" when it has none).
const char* LPullDownGetItemText(const LPullDownWithTexts& pullDown, int index);
