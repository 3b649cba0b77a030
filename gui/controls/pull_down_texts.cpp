/*
 * Gives each item of a window's pull-down list a heap string, kept as a pointer in the item's
 * 64-bit data. Adding hands a copy to the list, lookup and selection read it back, and clearing
 * frees it before the items go. The list sees only a number, so items have to be removed through
 * the clearing call.
 */
#include "gui/controls/pull_down_texts.h"

#include <cstring>

#include "gui/window/window.h"

namespace {

bool HasWindow(const LPullDownWithTexts& p) { return p.window && p.window->IsWindow(); }

}  // namespace

void LPullDownAddItemWithText(const LPullDownWithTexts& p, const char* label, const char* text) {
  if (!HasWindow(p)) return;
  // Null text is stored as an owned empty string of one byte.
  const size_t n = text ? strlen(text) : 0;
  char* copy = new char[n + 1];
  if (n) memcpy(copy, text, n);
  copy[n] = 0;
  const int index = p.window->AddPullDownListItemWithData(p.id, label, reinterpret_cast<uint64_t>(copy));
  if (index < 0) {
    delete[] copy;  // no item took it
    return;
  }
  p.window->EnableControl(p.id, true);
  if (p.window->GetPullDownListCount(p.id) == 1) p.window->SelectPullDownListItem(p.id, 0);
}

const char* LPullDownGetItemText(const LPullDownWithTexts& p, int index) {
  if (!HasWindow(p)) return "";
  const char* text = reinterpret_cast<const char*>(p.window->GetPullDownListItemData(p.id, index));
  return text ? text : "";
}

void LPullDownSelectByText(const LPullDownWithTexts& p, const char* text) {
  if (!HasWindow(p)) return;
  const int count = p.window->GetPullDownListCount(p.id);
  if (count <= 0) return;
  int chosen = 0;
  if (text && *text) {
    for (int i = 0; i < count; ++i) {
      const char* item = LPullDownGetItemText(p, i);
      // Empty item texts are skipped because strstr finds them in any string.
      if (*item && strstr(text, item)) {
        chosen = i;
        break;
      }
    }
  }
  p.window->SelectPullDownListItem(p.id, chosen);
}

void LPullDownClearWithTexts(const LPullDownWithTexts& p) {
  if (!HasWindow(p)) return;
  const int count = p.window->GetPullDownListCount(p.id);
  for (int i = 0; i < count; ++i) {
    delete[] reinterpret_cast<char*>(p.window->GetPullDownListItemData(p.id, i));
    // Leaves no freed pointer in an item.
    p.window->SetPullDownListItemData(p.id, i, 0);
  }
  p.window->DeleteAllPullDownListItems(p.id);
}
