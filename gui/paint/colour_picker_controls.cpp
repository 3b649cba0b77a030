/*
 * Turns mouse input on three painted controls into messages for the parent, and leaves drawing to
 * shared paint functions that work from each control's public state. Drags on the picker box and
 * track bar take the mouse capture, so they go on outside the control until the button is
 * released.
 */
#include "gui/paint/colour_picker_controls.h"

#include "gui/window/window.h"

LColorPickerBox::LColorPickerBox(int mode, const LGuiColor& colour) {
  state.mode = mode;
  state.SetFromColour(colour);
  state.pointer.LoadFromResourceID(341);
}

void LColorPickerBox::OnMouseMove(int x, int y) {
  // The press handler calls this too, so a plain click acts as a drag of one point.
  if (!IsMouseButtonDown(1)) return;
  if (!state.capturing) {
    SetCapture();
    state.capturing = true;
  }
  const LColorPickerBoxMessage m = LColorPickerBoxDrag(state, x, y, GetCharWidth());
  if (m.message) SendParentMessage(m.message, m.a, m.b);
}

void LColorPickerBox::OnLButtonUp(int, int) {
  if (HasCapture()) LReleaseMouseCapture();
  state.capturing = false;
  state.dragTarget = -1;
}

void LColorPickerBox::OnPaintBox(LPaintContext& context) {
  LColorPickerBoxPaint(context, state, m_width, m_height, GetCharWidth());
}

bool LColorSwatchControl::Create(LWindow* parent, int id) {
  m_id = id;
  return LPaintControl::Create(parent, id);
}

void LColorSwatchControl::OnLButtonUp(int, int) {
  // Posted, not sent, so this handler returns before the parent acts on the click.
  if (m_parent) m_parent->PostCommand(uint32_t(m_id));
}

void LColorSwatchControl::OnPaintSwatch(LPaintContext& context) {
  LColorSwatchPaint(context, state, m_width, m_height, GetCharWidth(), m_backingScale);
}

void LColorTrackBar::SetRange(float minimum, float maximum) {
  if (minimum == state.minimum && maximum == state.maximum) return;
  state.minimum = minimum;
  state.maximum = maximum;
  state.value = minimum;
  Invalidate();
}

// Sends no change command, so a parent can set the value while handling one without starting a
// loop.
void LColorTrackBar::SetValue(float value) {
  if (LFloatSame(value, state.value)) return;
  state.value = value;
  Invalidate();
}

void LColorTrackBar::OnMouseMove(int x, int) {
  if (!IsMouseButtonDown(1)) return;
  if (!HasCapture()) SetCapture();
  float value = 0;
  // An unchanged value stops here, which spares the parent repeated commands while the mouse moves
  // within one value.
  if (!state.ValueAt(x, m_width, value) || LFloatSame(value, state.value)) return;
  state.value = value;
  Invalidate();
  if (state.changeCommand && m_parent) m_parent->SendCommand(uint32_t(state.changeCommand));
}

void LColorTrackBar::OnLButtonUp(int, int) {
  if (HasCapture()) LReleaseMouseCapture();
}

void LColorTrackBar::OnPaintTrackBar(LPaintContext& context) {
  LColorTrackBarPaint(context, state, m_width, m_height, GetCharWidth(), true);
}
