// The tabbed toolbar: a row of tabs over a row of large icon buttons that
// belong to the selected tab, painted by one paint control. The owner window
// fills it once (LTabbedToolBar::Attach) from static tab descriptions and
// drives it through the handle; the toolbar sends a tab's command when the
// user selects it and posts a button's command when the user clicks it.
// Buttons that do not fit in the row are reached through an overflow button
// at the right end, whose menu lists them. Main thread only.
//
// Pixels throughout (points times the owner's backing scale s); X(u) and
// Y(u) are u character cells of the owner window, rounded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/os/key.h"
#include "gui/paint/gui_font.h"
#include "gui/paint/gui_image.h"
#include "gui/paint/paint_control.h"

class LWindow;
class QTimer;

// One button of a tab description. Name and caption are one text here; the
// trailing fields are kept for the record's shape and not read.
struct LToolBarItem {
  uint8_t style = 0;
  int32_t command = 0;
  int32_t imageId = 0;
  const char* name = nullptr;
  const char* caption = nullptr;
  const char* tooltip = nullptr;
  bool flag1 = false;
  bool flag2 = false;
  int16_t value16 = 0;
  uint8_t value8 = 0;
  bool flag3 = false;
};

// One tab of the description array, which ends with a row whose name is null.
struct LToolBarTab {
  int32_t command = 0;
  const char* name = nullptr;
  const LToolBarItem* items = nullptr;
  int32_t count = 0;
};

// Button flag bits, from the item styles.
enum : uint32_t {
  kLTBPlain = 0x01,
  kLTBCheckable = 0x02,
  kLTBRadio = 0x04,
  kLTBSplit = 0x08,
  kLTBMenu = 0x10,
  kLTBSeparator = 0x20,
  kLTBSpacer = 0x40,
};
uint32_t LTabbedToolBarFlagsOfStyle(uint8_t style);

struct LTabbedToolBarButton {
  int32_t command = 0;
  int32_t dropDownCommand = 0;
  int16_t imageId = 0;
  std::string label;
  std::string tooltip;
  int x = 0, width = 0, y = 0, height = 0;
  LButtonImageSet images;
  bool imagesTried = false;
  uint32_t flags = kLTBPlain;
  bool hover = false;
  bool pressed = false;
  bool dropDownPressed = false;
  bool tooltipShown = false;
  bool inRow = false;
  bool hidden = false;
  bool overflow = false;
  bool clicked = false;
  bool checked = false;
  bool disabled = false;
  LKey shortcut;
  std::string shortcutText;
};

struct LTabbedToolBarTab {
  int32_t command = 0;
  std::string name;
  std::vector<LTabbedToolBarButton> buttons;
  int x = 0, width = 0, shrink = 0;
  uint8_t flags = 0;  // 0x02: never shown or selected
};

// An item of the overflow menu: command 0 with an empty text is a separator.
struct LTabbedToolBarMenuItem {
  int32_t command = 0;
  std::string text;
  LKey shortcut;
  bool checked = false;
  bool enabled = true;  // as its button is
};

class LTabbedToolBarPrivate : public LPaintControl {
 public:
  LTabbedToolBarPrivate();
  ~LTabbedToolBarPrivate() override;

  bool Attach(LWindow* owner, const LToolBarTab* tabs, const LKeyToCommandMap* keys, int keyCount, int id);
  void ComputeMetrics();
  void CreateFonts();
  // The tab layout and the selected tab's button layout, as a paint does.
  void LayoutTabs();
  void LayoutButtons();
  std::vector<LTabbedToolBarMenuItem> GetOverflowMenuItems();
  void ShowOverflowMenu();
  void SelectTab(int index);
  void OnLeave();
  void Repaint() { Invalidate(); }
  std::vector<LTabbedToolBarButton*> Matches(int32_t command);

  // LPaintControl.
  void OnPaint(LPaintContext& context) override;
  void OnMouseLeave() override { OnLeave(); }
  void OnMouseMove(int x, int y) override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonDblClk(int x, int y) override { OnLButtonDown(x, y); }
  void OnLButtonUp(int x, int y) override;
  void OnBackingScaleChanged(double scale) override;
  void OnSize() override { Invalidate(); }

  LWindow* owner = nullptr;
  int controlId = 0;
  std::vector<LTabbedToolBarTab> tabs;  // [0] hidden "File" tab, no end marker
  int selected = 1;
  int hoveredTab = -1;
  int pressedTab = -1;
  int softTab = -1;
  // metrics
  double s = 1;
  int tabRow = 26, topInset = 2, tabBody = 24, minTabWidth = 74, tabGap = 4, buttonRow = 59;
  int rightLimit = 0;
  int helpSize = 16;
  int helpX = 0, helpY = 0;
  bool helpPressed = false;
  bool helpInside = false;
  bool helpHover = false;
  LButtonImageSet helpImage;
  LTabbedToolBarButton* captured = nullptr;
  bool stripShown = true;
  bool stripWanted = true;
  bool chevronArrows = false;
  LGuiFont tabFont, buttonFont;
  std::unique_ptr<QTimer> resetTimer;
  int64_t lastMenuMs = -1000;
  // What the overflow menu listed the last time it opened (tests read it).
  std::vector<LTabbedToolBarMenuItem> lastMenu;

 private:
  int X(double u) const;
  int Y(double u) const;
  int TextWidth(const LGuiFont& font, const std::string& text) const;
  void PaintButton(QPainter& p, LTabbedToolBarButton& b);
  void PaintArrow(QPainter& p, const LTabbedToolBarButton& b, int iconTop);
  void PaintLook(QPainter& p, const LTabbedToolBarButton& b, bool pressedLook, int x, int w);
  void ArmResetTimer();
  void SetTooltip(const std::string& text);
  LTabbedToolBarTab* Selected();
  std::string m_tooltip;
};

// The owner's handle: every operation does nothing (false, 0, empty) while
// no toolbar exists.
class LTabbedToolBar {
 public:
  LTabbedToolBar() = default;
  ~LTabbedToolBar() { Destroy(); }
  LTabbedToolBar(const LTabbedToolBar&) = delete;
  LTabbedToolBar& operator=(const LTabbedToolBar&) = delete;

  void Create();
  void Destroy();
  bool Attach(LWindow* owner, const LToolBarTab* tabs, const LKeyToCommandMap* keys, int keyCount, int id);
  // Draws the drop-down arrows as open chevrons (set before painting).
  void SetChevronArrows(bool on);
  // First run: tab labels are grey until a tab is first pressed.
  void SetSoftTabs(bool on);
  int GetHeight() const;
  void SetPosition(int* y, int width);
  int GetSelectedTab() const;
  void SelectTab(int index);
  void SetButtonHidden(int32_t command, bool hidden);
  void SetButtonHiddenOnTab(int firstTab, int32_t command, bool hidden);
  void EnableButton(int32_t command, bool enable);
  bool IsButtonEnabled(int32_t command) const;
  bool IsButtonDrawn(int32_t command) const;
  void SetButtonChecked(int32_t command, bool checked);
  bool IsButtonChecked(int32_t command) const;
  void SetButtonImage(int32_t command, int imageId);
  int GetButtonImage(int32_t command) const;
  void SetButtonTooltip(int32_t command, const char* text);
  void GetButtonLabel(int32_t command, char* out) const;
  void SetDropDownCommand(int32_t command, int32_t dropDown);
  void UseCommandForDropDown(int32_t command);
  bool GetButtonRect(int32_t command, int* x, int* y, int* width, int* height) const;
  // False when the selected tab does not show the button.
  bool ShowButtonTip(int32_t command, const char* text);
  void HideShareStrip();
  void ShowShareStrip();
  bool IsShareStripShown() const;
  LTabbedToolBarPrivate* GetPrivate() const { return m_private; }

 private:
  LTabbedToolBarPrivate* m_private = nullptr;
};
