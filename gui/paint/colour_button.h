// Colour buttons of the effect dialogs: a swatch with a light double border
// and a focus ring, a pointing hand under the mouse, and a click inside that
// tells an observer (LColorButton) or opens the colour chooser and reports
// the colour the user picked (LColorPickerControl). Main thread only, like
// every paint control.
#pragma once

#include "gui/paint/colour.h"
#include "gui/paint/paint_control.h"

class LColorSwatchObserver {
 public:
  virtual ~LColorSwatchObserver() = default;
  // A press and release inside the swatch; x, y in the control's pixels.
  virtual void OnSwatchClicked(LViewRef view, int x, int y) = 0;
};

class LColorPickerControlObserver {
 public:
  virtual ~LColorPickerControlObserver() = default;
  // The user picked a new colour in the chooser.
  virtual void OnColorPicked(LViewRef view) = 0;
};

class LColorButton : public LPaintControl {
 public:
  explicit LColorButton(const LGuiColor& colour = LGuiColor());

  void OnMouseEnter() override;
  void OnMouseLeave() override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  int OnSetFocus() override;
  int OnKillFocus() override;
  void OnPaint(LPaintContext& context) override;

  void SetColor(const LGuiColor& colour);
  const LGuiColor& GetColor() const { return colour; }

  LColorSwatchObserver* clickObserver = nullptr;
  LGuiColor colour;
  LGuiColor borderColour;  // the light grey of the desktop's palette
};

class LColorPickerControl : public LColorButton, public LColorSwatchObserver {
 public:
  using LColorButton::LColorButton;
  // Binds to the host view and opens the chooser on clicks.
  bool Create(LWindow* parent, int id) override;
  // Opens the chooser beside the click with the current colour; a colour
  // the user changes is taken, drawn and reported. Disabled: nothing.
  void OnSwatchClicked(LViewRef view, int x, int y) override;

  LColorPickerControlObserver* observer = nullptr;
};
