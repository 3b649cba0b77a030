// The colour picker's painted controls: the picker box (square field and
// value strip; drags send messages 1 and 2 to the parent), the colour swatch
// (its release posts its id as a command) and the gradient track bar (its
// change command is sent to the parent).
#pragma once

#include "gui/paint/colour_picker_paint.h"
#include "gui/paint/paint_control.h"

class LColorPickerBox : public LPaintControl {
 public:
  LColorPickerBox(int mode, const LGuiColor& colour);
  void OnMouseMove(int x, int y) override;
  void OnLButtonDown(int x, int y) override { OnMouseMove(x, y); }
  void OnLButtonUp(int x, int y) override;
  void OnPaint(LPaintContext& context) override { OnPaintBox(context); }
  virtual void OnPaintBox(LPaintContext& context);

  LColorPickerBoxState state;
};

class LColorSwatchControl : public LPaintControl {
 public:
  bool Create(LWindow* parent, int id) override;
  void OnLButtonUp(int x, int y) override;
  void OnPaint(LPaintContext& context) override { OnPaintSwatch(context); }
  virtual void OnPaintSwatch(LPaintContext& context);

  LColorSwatchState state;

 private:
  int m_id = 0;
};

class LColorTrackBar : public LPaintControl {
 public:
  // Stores a new range, moves the value to its minimum and redraws; an
  // unchanged range does nothing.
  void SetRange(float minimum, float maximum);
  void AddColorStop(const LGuiColorAlpha& colour, float position) { state.AddColorStop(colour, position); }
  // Stores a value, redrawing only when it changed.
  void SetValue(float value);
  float GetValue() const { return state.value; }
  void OnMouseMove(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnPaint(LPaintContext& context) override { OnPaintTrackBar(context); }
  virtual void OnPaintTrackBar(LPaintContext& context);

  LColorTrackBarState state;
};
