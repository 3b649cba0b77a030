/*
 * Computes the layout of the status bar, answers which part lies under a point, steps zoom values
 * and paints the bar. The functions keep no state of their own. Part widths run left to right from
 * x = 0, and both the hit test and the painting add them up again, so the two agree as long as
 * they get the same parts. Zoom buttons carry their own position and flags and are drawn from
 * those.
 */
#include "gui/paint/status_bar_parts.h"

#include <QPainter>
#include <algorithm>

LStatusBarZoomButton::LStatusBarZoomButton(int normalId, int hoverId, int pressedId) {
  normal.LoadResourceAnyType(std::to_string(normalId).c_str());
  hover.LoadResourceAnyType(std::to_string(hoverId ? hoverId : normalId).c_str());
  pressed.LoadResourceAnyType(std::to_string(pressedId ? pressedId : normalId).c_str());
  // The greyed copy is made from the loaded image, so this has to follow the load of the normal
  // one.
  if (normal.IsValid()) disabled.SetImage(LMakeDisabledImage(normal.GetImage()));
  int w = 0, h = 0;
  normal.GetSize(w, h);
  if (w) width = w;
  if (h) height = h;
}

void LStatusBarZoomButton::Draw(LPaintContext& context) const {
  if (hidden || !context.context) return;
  // Disabled wins over pressed, and pressed over hover, so a button that is both down and hovered
  // shows as pressed.
  const LGuiCocoaImage& image = !enabled ? disabled : down ? pressed : hovered ? hover : normal;
  image.DrawAlpha(*context.context, float(x), float(y), float(width), float(height), 1);
}

// With edges 100, 250, -1 on a bar of 400 the widths are 100, 150 and 150. An edge left of the sum
// so far, such as 60 after 100, gives 0 and leaves the sum alone.
int LStatusBarComputeWidths(int count, const int* edges, int barWidth, unsigned* widths) {
  count = std::clamp(count, 0, int(kLStatusBarMaxParts));
  int sum = 0;
  for (int i = 0; i < count; ++i) {
    const int width = std::max(0, edges[i] == -1 ? barWidth - sum : edges[i] - sum);
    widths[i] = unsigned(width);
    sum += width;
  }
  return count;
}

// With widths 100 and 150, x = 99 gives part 0, x = 100 part 1 and x = 250 gives -1.
int LStatusBarPartAt(const LStatusBarPart* parts, int count, int x) {
  long edge = 0;
  for (int i = 0; i < count; ++i) {
    edge += parts[i].width;
    if (edge > x) return i;
  }
  return -1;
}

// Steps to the next multiple of ten above: 75 gives 80, and 80 gives 90.
int LStatusBarZoomInValue(int zoom) { return (zoom / 10) * 10 + 10; }

// Steps to the next multiple of ten below: 75 gives 70, and 80 gives 70. No limit is applied: 5
// and 10 both give 0.
int LStatusBarZoomOutValue(int zoom) {
  const int r = zoom % 10;
  return zoom - (r ? r : 10);
}

void LStatusBarPaint(LPaintContext& pc, const LStatusBarPart* parts, int count, int height,
                     const LStatusBarPaintMetrics& m, const LGuiFont& font) {
  if (!pc.context) return;
  const QRectF rect = pc.paintRect;
  const int grey = m.darkTheme ? 48 : 200;
  pc.FillRect(LGuiSolidBrush(LGuiColorAlpha::FromBytes(grey, grey, grey)), float(rect.x()), float(rect.y()),
              float(rect.width()), float(rect.height()));
  // The line sits in the top pixel row, so a repaint that starts lower leaves it out.
  if (int(rect.y()) == 0) {
    const LGuiColorAlpha line = m.darkTheme ? LGuiColorAlpha::FromBytes(32, 32, 32)
                                : m.active  ? LGuiColorAlpha::FromBytes(0, 0, 0)
                                            : LGuiColorAlpha::FromBytes(192, 192, 192);
    pc.FillRect(LGuiSolidBrush(line), float(rect.x()), 0, float(rect.width()), 1);
  }
  // Metrics of 8 by 17 give a pad of 10 and a text top of 7.
  const int pad = int(m.charWidth * 1.25 + 0.5);
  const int textY = int(m.charHeight * 0.42 + 0.5);
  int x = 0;
  for (int i = 0; i < count; ++i) {
    const int width = int(parts[i].width);
    // Parts left of the repainted area still add their width, or the later ones would shift.
    if (x + width < rect.x()) {
      x += width;
      continue;
    }
    if (x > rect.x() + rect.width()) break;
    int pen = x + pad;
    if (parts[i].icon.IsValid()) {
      const int side = int(m.backingScale * 16);
      parts[i].icon.Draw(*pc.context, float(pen), float(textY), float(side), float(side));
      pen += side + int(m.charWidth * 0.7 + 0.5);
    }
    if (parts[i].zoomOut) parts[i].zoomOut->Draw(pc);
    if (parts[i].zoomIn) parts[i].zoomIn->Draw(pc);
    if (width - pad > 0 && parts[i].text[0]) {
      pc.SaveState();
      pc.SetFont(font);
      if (m.darkTheme) {
        pc.textColour = LGuiColorAlpha::FromBytes(205, 205, 205);
        const float bottom = float(rect.y() + rect.height());
        pc.DrawTextFormatted(parts[i].text, 0, 1, 0, 0, float(pen), float(textY), float(width - pad),
                             bottom - float(textY), true);
      } else {
        pc.textColour = LGuiColorAlpha::FromBytes(0, 0, 0);
        pc.DrawTextFormatted(parts[i].text, 0, 0, 0, 3, float(pen), float(textY), float(width - pad), float(height),
                             true);
      }
      pc.RestoreState();
    }
    x += width;
  }
}
