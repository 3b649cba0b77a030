/*
 * Turns a control size and a character cell into the corner points of a trapezoid, draws it with
 * its strip, outline, chevrons and label into an image, and shows that image when painting. Paint
 * picks the bitmap of the current state and calls RenderBitmap if it is missing or of another
 * size. The setters cause a new rendering by dropping both bitmaps. ComputeGeometry serves both
 * the drawing and the clip polygon, so the two outlines agree as long as both see the same size,
 * state and position.
 */
#include "gui/paint/expand_tab.h"

#include <vector>

#include "gui/paint/image_buffer_paint.h"
#include "gui/paint/path_shape.h"
#include "gui/window/window.h"

LExpandTab::~LExpandTab() = default;

void LExpandTab::DropBitmaps() {
  expandedBitmap.Reset();
  collapsedBitmap.Reset();
}

// Drops the bitmaps without comparing, so text rewritten behind the same pointer is also drawn
// anew after this call. The strings must outlive their use here, because each rendering reads them
// again.
void LExpandTab::SetTexts(const char* expandedLabel, const char* collapsedLabel) {
  expandedText = expandedLabel, collapsedText = collapsedLabel;
  DropBitmaps();
}

void LExpandTab::SetTabPosition(int position) {
  if (position != tabPosition) DropBitmaps();
  tabPosition = position;
}

void LExpandTab::SetPanelStyle(bool on) {
  if (on != panelStyle) DropBitmaps();
  panelStyle = on;
}

void LExpandTab::SetSolidFill(bool on) {
  if (on != solidFill) DropBitmaps();
  solidFill = on;
}

void LExpandTab::SetHover(bool on) {
  if (on != hover) DropBitmaps();
  hover = on;
}

LExpandTab::Geometry LExpandTab::ComputeGeometry(int W, int H, float cw, float ch, bool isExpanded, int position) {
  // Rounds to the nearest pixel: with an 8 x 17 cell, 21.5 units give 172 and a collapsed strip of
  // 0.3 gives 5.1, so 5. Each length is rounded by itself, so tabFoot can differ from tabTop plus
  // two slants: a cell width of 7 gives 172 against 151 + 22 = 173.
  auto px = [](double units, float cell) { return static_cast<int>(units * cell + 0.5); };
  Geometry g;
  const int A = g.tabTop = px(21.5, cw), B = g.slant = px(1.5, cw), C = g.tabFoot = px(24.5, cw);
  const int E = g.endInset = px(5.0, cw);
  const int T = g.strip = isExpanded ? px(0.0625, ch) : px(0.3, ch);
  const double foot = H - T;
  double x1, x2, x3, x4;
  switch (position) {
    case 0:
      x1 = B, x2 = W - B, x3 = W, x4 = 0;
      break;
    case 1:
      // Halves are integer divisions. For W 400 and A 172 the top runs from 114 to 286 and the
      // foot from 102 to 298.
      x1 = (W - A) / 2, x2 = A / 2 + W / 2, x3 = A / 2 + W / 2 + B, x4 = (W - A) / 2 - B;
      break;
    case 2:
      // The foot starts E from the left edge and the top one slant further in: 40 and 52 for an 8
      // pixel cell.
      x1 = B + E, x2 = B + E + A, x3 = C + E, x4 = E;
      break;
    default:
      x1 = W - B - A - E, x2 = W - E - B, x3 = W - E, x4 = W - E - C;
      break;
  }
  g.p1 = QPointF(x1, 0), g.p2 = QPointF(x2, 0), g.p3 = QPointF(x3, foot), g.p4 = QPointF(x4, foot);
  return g;
}

// Returns false before anything is drawn when there is no window, the size is not positive or the
// allocation fails; renderCount counts the renderings that get past these checks.
bool LExpandTab::RenderBitmap(LImageBuffer& image, int W, int H) {
  LWindow* window = GetWindow();
  if (!window || W <= 0 || H <= 0) return false;
  if (!image.Allocate(LImageFormat(0, W, H))) return false;
  // The areas beside the tab are not painted later, so they keep this transparent fill.
  LImageBufferFillColor(image, LGuiColorAlpha(LGuiColor(0, 0, 0), 0));
  ++renderCount;
  const float cw = window->GetCharWidthPixels(), ch = window->GetCharHeightPixels();
  const Geometry g = ComputeGeometry(W, H, cw, ch, expanded, tabPosition);
  const double scale = window->GetBackingScale() > 0 ? window->GetBackingScale() : 1.0;
  LImageBufferPaintContext painter(image);
  LPaintContext& ctx = painter.paint;
  LPathShape tab;
  tab.AddLine(float(g.p1.x()), 0, float(g.p2.x()), 0);
  tab.LineTo(float(g.p3.x()), float(g.p3.y()));
  tab.LineTo(float(g.p4.x()), float(g.p4.y()));
  tab.LineTo(float(g.p1.x()), 0);
  const int T = g.strip;
  const LGuiColor body = panelStyle ? LGuiColor::FromBytes(48, 48, 48) : LGuiColor::FromBytes(75, 75, 75);
  // Starts one row above the strip so that it overlaps the foot of the tab: for H 30 and T 5 it
  // covers rows 24 to 29, while the tab ends at 25.
  ctx.FillRect(LGuiSolidBrush(LGuiColorAlpha(body, 255)), 0, float(H - T - 1), float(W), float(T + 1));
  if (panelStyle || solidFill) {
    ctx.FillPath(LGuiSolidBrush(LGuiColorAlpha(body, 255)), tab);
  } else {
    // The gradient ends at the foot in 75, the same grey as the strip in this style, so the tab
    // runs into the strip without a step. Hover changes just the top colour.
    LGuiLinearGradientBrush gradient(0, 0, 0, float(H - T));
    const int top = hover ? 100 : 90;
    const LGuiColorAlpha colours[2] = {LGuiColorAlpha::FromBytes(top, top, top), LGuiColorAlpha::FromBytes(75, 75, 75)};
    const float stops[2] = {0, 1};
    gradient.SetStops(colours, stops, 2);
    ctx.FillPath(gradient, tab);
  }
  const LGuiColor outline = panelStyle ? LGuiColor::FromBytes(75, 75, 75) : LGuiColor::FromBytes(15, 15, 15);
  ctx.SetPen(LGuiSolidPen{false, outline, 1});
  ctx.SetLineWidth(float((panelStyle ? 3 : 1) * scale));
  std::vector<QPointF> line;
  // A full-width tab has no strip edge beside it, so its outline is three sides, drawn one pixel
  // inside the bitmap. Otherwise the line also follows the top of the strip from edge to edge.
  if (tabPosition == 0) {
    line = {QPointF(g.p4.x() + 1, H - T), g.p1, QPointF(g.p2.x() - 1, 0), QPointF(g.p3.x() - 1, H - T)};
  } else {
    const double base = H - T - 1;
    line = {QPointF(0, base), QPointF(g.p4.x(), base), g.p1, g.p2, QPointF(g.p3.x(), base), QPointF(W, base)};
  }
  ctx.DrawPolyline(line.data(), static_cast<int>(line.size()));
  // Chevrons.
  ctx.SetPen(LGuiSolidPen{false, LGuiColor::FromBytes(180, 180, 180), 1});
  ctx.SetLineWidth(float(2 * scale));
  // L is the chevron width, h and v its half width and half height. An 8 x 17 cell gives L 12, h 6
  // and v 3.
  const int L = static_cast<int>(1.5 * cw + 0.5), h = L / 2, v = static_cast<int>(0.4 * ch + 0.5) / 2, y0 = H / 2;
  // Distance of each chevron's centre from the top corners. With corners at 114 and 286 the
  // centres are 120 and 280 while collapsed, 126 and 274 while expanded.
  const int o = expanded ? L : h;
  for (double x : {g.p1.x() + o, g.p2.x() - o}) {
    const QPointF chevron[3] = {QPointF(x - h, expanded ? y0 - v : y0 + v), QPointF(x, expanded ? y0 + v : y0 - v),
                                QPointF(x + h, expanded ? y0 - v : y0 + v)};
    ctx.DrawPolyline(chevron, 3);
  }
  if (const char* label = expanded ? expandedText : collapsedText) {
    ctx.textColour = LGuiColorAlpha::FromBytes(255, 255, 255, 255);
    LGuiFont font;
    // The third argument is italic, so the collapsed label is slanted and the expanded one
    // upright.
    font.Create(nullptr, false, !expanded, 0, kLGuiSystemFontSize * scale);
    ctx.SetFont(font);
    if (expanded) ctx.SetAntiAlias(false);
    ctx.DrawText(label, float(g.p1.x()), 0, float(g.tabTop), float(H), 1, 1, 0, 0);
    ctx.SetAntiAlias(true);
  }
  return true;
}

bool LExpandTabControl::Create(LWindow* parent, int id) {
  m_id = id;
  return LPaintControl::Create(parent, id);
}

// Reads the size, state and position at the time of the call, so it has to run again after one of
// them changes. At position 0 the feet already lie on the side edges, which leaves six points
// instead of eight.
void LExpandTabControl::UpdateClipShape() {
  LWindow* window = GetWindow();
  if (!window) return;
  const int W = GetWidth(), H = GetHeight();
  const Geometry g =
      ComputeGeometry(W, H, window->GetCharWidthPixels(), window->GetCharHeightPixels(), expanded, tabPosition);
  const double foot = H - g.strip;
  std::vector<QPointF> polygon;
  if (tabPosition == 0)
    polygon = {QPointF(0, foot), QPointF(g.slant, 0), QPointF(W - g.slant, 0),
               QPointF(W, foot), QPointF(W, H),       QPointF(0, H)};
  else
    polygon = {QPointF(0, foot), g.p4, g.p1, g.p2, g.p3, QPointF(W, foot), QPointF(W, H), QPointF(0, H)};
  SetClipPolygon(polygon.data(), static_cast<int>(polygon.size()));
}

void LExpandTabControl::Paint(LPaintContext& ctx) {
  LImageBuffer& bitmap = expanded ? expandedBitmap : collapsedBitmap;
  const int W = GetWidth(), H = GetHeight();
  // A resize is noticed here, for the state being shown; the other bitmap is checked when its
  // state is next painted. If rendering fails, nothing is drawn and the next painting tries again.
  if (bitmap.GetWidth() != W || bitmap.GetHeight() != H) bitmap.Reset();
  if (!bitmap.IsValid() && !RenderBitmap(bitmap, W, H)) return;
  ctx.DrawImageBufferAt(bitmap, 0, 0);
}

void LExpandTabControl::OnMouseDown() { SetCapture(); }

void LExpandTabControl::OnMouseUp() {
  // The capture taken in OnMouseDown is given back before the command is sent, so the window's
  // handler does not run with it held.
  LReleaseMouseCapture();
  if (LWindow* window = GetWindow()) window->SendCommand(static_cast<uint32_t>(m_id));
}

void LExpandTabControl::OnMouseEntered() {
  SetHover(true);
  Invalidate();
}

void LExpandTabControl::OnMouseExited() {
  SetHover(false);
  Invalidate();
}
