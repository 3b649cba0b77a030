// Static text of drawn dialogs (LDrawnLabel) and the dialog's tooltip box
// (LDrawnTooltip, id -1), which its container moves, shows and hides.
#pragma once

#include "gui/paint/drawn/drawn_control.h"

class LDrawnLabel : public LDrawnControl {
 public:
  LDrawnLabel(LDrawnControlContainer* parent, int32_t id, const LDrawnRect& rect);
  static LDrawnLabel* Create(LDrawnControlContainer* parent, int32_t id, const LDrawnRect& rect) {
    return LDrawnCreate<LDrawnLabel>(parent, id, rect);
  }
  void Paint(LPaintContext& context) override;
  int HandleMessage(LControlPropertyMessage message) override;
  void OnCreate() override;
  virtual int GetWrappedTextHeight(int width);

  char text[260] = {};
  LGuiColor textColour;
  LGuiColor disabledTextColour;
  LDrawTextFormat format{0, 0, 1, 0, 0, true, 0};
  bool enabled = true;
  LGuiFontDescription font;
};

class LDrawnTooltip : public LDrawnLabel {
 public:
  LDrawnTooltip(LDrawnControlContainer* parent, int32_t id, const LDrawnRect& rect);
  static LDrawnTooltip* Create(LDrawnControlContainer* parent, int32_t id, const LDrawnRect& rect) {
    return LDrawnCreate<LDrawnTooltip>(parent, id, rect);
  }
  void Paint(LPaintContext& context) override;
  int HandleMessage(LControlPropertyMessage message) override;
};

// The font message block: face name and the 16 bytes after it.
static_assert(sizeof(LGuiFontDescription) == 276, "font records are 276 bytes");
// Shared by the labels and text controls: the font set and get messages.
int LDrawnHandleFontMessage(LControlPropertyMessage& message, LGuiFontDescription& font);
// The drawn controls keep their font size in toolkit units as the line
// height in pixels (one character cell); the description the paint context
// and the measuring context take for it: the system font scaled so that its
// line height is that many pixels.
LGuiFontDescription LDrawnPaintFont(const LGuiFontDescription& font);
// The tooltip text messages (get, has, set) of a control with a 260-byte
// tooltip field; 0 for other messages.
int LDrawnHandleTooltipMessage(LControlPropertyMessage& message, char tooltip[260]);
// The enabled flag's get and set messages (a change repaints the control);
// 0 for other messages.
int LDrawnHandleEnabledMessage(LControlPropertyMessage& message, bool& enabled, LDrawnControl& control);
// Copies text (truncated to 259 bytes) into a 260-byte field; true when it changed.
bool LDrawnStoreText(char field[260], const char* text);
