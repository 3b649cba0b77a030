// The drawn push button: caption, hover, pressed and toggled looks, a focus
// indicator, Return activation and a tooltip shown on entering when it has
// no caption. A click (press and release without leaving the button's
// rectangle grown by one character) sends the button's id to its parent.
#pragma once

#include "gui/paint/drawn/drawn_edit.h"

enum : uint32_t {
  kLMsgSetHoverBackground = 0x16000401,
  kLMsgSetPressedBackground = 0x16000403,
  kLMsgGetToggled = 0x180008B1,
  kLMsgSetToggled = 0x1A0008B1,
};

class LDrawnPushButton : public LDrawnTextControl {
 public:
  LDrawnPushButton(LDrawnControlContainer* parent, int32_t id, const LDrawnRect& rect);
  static LDrawnPushButton* Create(LDrawnControlContainer* parent, int32_t id, const LDrawnRect& rect) {
    return LDrawnCreate<LDrawnPushButton>(parent, id, rect);
  }
  void Paint(LPaintContext& context) override;
  int HandleMessage(LControlPropertyMessage message) override;
  int HandleEvent(LDrawnEvent event) override;
  void OnCreate() override;
  // The default button's colours (blue face, white text).
  void SetDefaultLook();

  char tooltipText[260] = {};
  bool toggled = false;
  int alignment = 1;  // 0 left, 1 centred, 2 right
  LGuiColor hoverBackground, pressedBackground, border, disabledBorder, focusColour;
};

// The drawn button of the dialogs is the push button.
using LDrawnButton = LDrawnPushButton;

// Adds the dialog's default button ('ok  ') with the caption.
LDrawnPushButton* LDrawnDialogAddDefaultButton(LDrawnControlContainer* dialog, const char* caption);
