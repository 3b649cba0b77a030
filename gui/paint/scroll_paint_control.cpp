/*
 * Binds a paint control to a scroll view and draws its content relative to the visible area.
 * LPaintControlCreateInScrollView checks the view, binds both base classes and runs a measuring
 * pass; later paints go through Paint. Both passes end in PaintContent, told apart by its last
 * argument. Qt gives scroll bar values in logical units, so ScrollScale converts them to pixels.
 */
#include "gui/paint/scroll_paint_control.h"

#include <QPainter>
#include <QScrollBar>

#include "gui/window/control_commands.h"
#include "gui/window/window.h"

double LScrollPaintControl::ScrollScale() const {
  LWindow* window = GetParent();
  return window ? std::max(1.0, window->GetBackingScale()) : 1.0;
}

int LScrollPaintControl::GetScrollOffsetX() {
  LCustomCocoaScrollView* scroll = GetScrollView();
  if (!scroll || !GetParent()) return 0;
  return static_cast<int>(scroll->horizontalScrollBar()->value() * ScrollScale());
}

int LScrollPaintControl::GetScrollOffsetY() {
  LCustomCocoaScrollView* scroll = GetScrollView();
  if (!scroll || !GetParent()) return 0;
  return static_cast<int>(scroll->verticalScrollBar()->value() * ScrollScale());
}

void LScrollPaintControl::Paint(LPaintContext& context) {
  // The area is the visible part of the document: the control's size (the
  // scroll view's frame) less the scroll bars that show. The dirty
  // rectangle is no measure of it: a partial repaint would shrink it.
  int width = GetWidth();
  int height = GetHeight();
  const double s = ScrollScale();
  if (LCustomCocoaScrollView* scroll = GetScrollView()) {
    if (HasVisibleVerticalScroller()) width -= static_cast<int>(scroll->verticalScrollBar()->width() * s);
    if (HasVisibleHorizontalScroller()) height -= static_cast<int>(scroll->horizontalScrollBar()->height() * s);
  }
  QPainter* painter = context.GetPainter();
  // Kept so that the shift below, and any transform PaintContent leaves behind, doesn't reach
  // later drawing on this painter.
  const QTransform before = painter ? painter->worldTransform() : QTransform();
  // The painter's origin is the document's corner; moving by the offsets puts it at the visible
  // corner.
  context.Translate(static_cast<float>(GetScrollOffsetX()), static_cast<float>(GetScrollOffsetY()));
  PaintContent(context, height, width, false);
  if (painter) painter->setWorldTransform(before);
}

bool LPaintControlCreateInScrollView(LScrollPaintControl* control, LWindow* parent, int id) {
  // These checks precede all binding, so a wrong id or kind of view leaves control untouched.
  if (!control || !parent || !parent->GetHandle()) return false;
  auto* scroll = dynamic_cast<LCustomCocoaScrollView*>(LGetDlgItem(parent->GetHandle(), id));
  if (!scroll || !scroll->hasSubView() || !dynamic_cast<LCocoaPaintControlImpl*>(scroll->documentView())) return false;
  control->LScrollView::Create(parent, id);
  control->hostedInScrollView = true;
  control->UpdateSize();
  if (!control->LPaintControl::Create(parent, id)) return false;
  LPaintContext measure;
  // Begun without a painter: PaintContent may set the sizes here but has nothing to draw on.
  measure.Begin(nullptr, control->GetView(), QRectF());
  int height = 0, width = 0;
  control->PaintContent(measure, height, width, true);
  if (width > 0 && height > 0) control->SetDocumentSize(width, height);
  return true;
}
