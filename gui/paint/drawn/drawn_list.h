// The drawn list box (rows of text and separators, a highlighted row under
// the pointer, a pick on release) and the drawn combo box: an edit whose
// click opens a drop-down, a borderless child window holding a list of the
// choices and an edit lying exactly over the combo box.
#pragma once

#include <memory>

#include "gui/paint/drawn/drawn_edit.h"
#include "gui/paint/drawn/drawn_host.h"
#include "gui/window/panels.h"

enum : uint32_t {
  kLMsgGetSelectedIndex = 0x0C000401,
  kLMsgSetSelectedIndex = 0x0E000409,
  kLMsgSetListItems = 0x12000860,
  kLMsgOpenDropDown = 0x06000C99,
  kLMsgCloseDropDown = 0x06000C9A,
  kLMsgClearChoices = 0x06000C9B,
  kLMsgAddChoice = 0x0A000403,
  kLMsgGetChoiceCount = 0x0C000403,
  kLMsgAddChoices = 0x12000403,
  kLMsgHasFilledList = 0x18000C99,
};

// An entry of a list; empty text is a separator.
struct LDrawnListItem {
  LDrawnListItem* next = nullptr;
  char text[260] = {};
  int value = 0;
};
using LDrawnListItems = LList<LDrawnListItem>;

class LDrawnListBox : public LDrawnTextControl {
 public:
  LDrawnListBox(LDrawnControlContainer* parent, int32_t id, const LDrawnRect& rect);
  static LDrawnListBox* Create(LDrawnControlContainer* parent, int32_t id, const LDrawnRect& rect) {
    return LDrawnCreate<LDrawnListBox>(parent, id, rect);
  }
  void Paint(LPaintContext& context) override;
  int HandleMessage(LControlPropertyMessage message) override;
  int HandleEvent(LDrawnEvent event) override;
  void OnCreate() override;
  virtual void PaintRows(LPaintContext& context, LDrawnRect row);

  // The row under y (list coordinates); the last one below all rows.
  int RowAt(float y) const;
  // Height of all rows (a separator after a separator takes none).
  float RowsHeight() const;

  LDrawnListItems* items = nullptr;
  float rowHeights[2] = {1.0f, 0.0f};
  int selectedIndex = 0;
  int hoverIndex = 0;
  LGuiColor highlightColour;
  LGuiColor separatorColour;

 private:
  void UpdateHover(int y);
  void Pick();
};

class LDrawnComboBox;
class LDrawnDropDownWindow;

// Where a drop-down goes: downward from the combo box when the screen has
// room below, otherwise upward ending at the combo box's bottom.
struct LDrawnDropDownPlacement {
  LDrawnRect rect;
  bool opensAbove = false;
};
LDrawnDropDownPlacement LDrawnPlaceDropDown(const LDrawnRect& comboOnScreen, float contentHeight,
                                            const LDrawnRect& screenVisible, float sixtyCharsWide,
                                            float thirtyCharsHigh);

class LDrawnDropDownList : public LDrawnControlHost {
 public:
  bool CaptureMouse(uint64_t h) override;
  bool ReleaseMouse() override;
  int HandleEvent(LDrawnEvent event) override;
  void OnCommand(int32_t command, int32_t detail) override;
  // Closes the window when it is open; true when it was.
  bool Close();

  uint64_t ownerHandle = 0;
  LDrawnDropDownWindow* dropWindow = nullptr;
  float comboHeight = 0;
  bool opensAbove = false;
  uint64_t listHandle = 0;
  LDrawnComboBox* combo = nullptr;
  uint64_t filledHandle = 0;
  float rowHeight = 0;
};

class LDrawnDropDownWindow : public LChildDialog {
 public:
  LDrawnDropDownWindow(LDrawnDropDownList* host, uint64_t owner, const LDrawnRect& screenRect)
      : m_host(host), m_owner(owner), m_screenRect(screenRect) {}
  void OnCreate() override;
  void OnDestroy() override;
  const LDrawnRect& GetScreenRectangle() const { return m_screenRect; }

 private:
  LDrawnDropDownList* m_host;
  uint64_t m_owner;
  LDrawnRect m_screenRect;
};

class LDrawnComboBox : public LDrawnEdit {
 public:
  LDrawnComboBox(LDrawnControlContainer* parent, int32_t id, const LDrawnRect& rect);
  ~LDrawnComboBox() override;
  static LDrawnComboBox* Create(LDrawnControlContainer* parent, int32_t id, const LDrawnRect& rect) {
    return LDrawnCreate<LDrawnComboBox>(parent, id, rect);
  }
  int HandleMessage(LControlPropertyMessage message) override;
  int HandleEvent(LDrawnEvent event) override;
  void OnCreate() override;
  virtual void FillDropDown(const LDrawnRect& popupRect, bool opensAbove);

  void OpenDropDown();
  void AddChoice(const char* text);
  int CountChoices() const;

  LDrawnListItems choices;
  LDrawnDropDownList dropDown;
};
