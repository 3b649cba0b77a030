/*
 * Runs the image window by turning mouse, scroll bar, slider and key input into changes of one
 * LImageViewState, owned by the panel. Such a change ends in the panel's Layout, which lets
 * LImageViewCompute settle the state, then places the bars and the control and requests a repaint.
 * Painting reads the zoom and visible rectangle back from that state. Zoom mode is a flag on the
 * control: while it is set, the mouse handlers stop dragging and wheel deltas wait for the
 * window's timer, which applies them and watches for the release of the Command key.
 */
#include "gui/viewer/image_viewer.h"

#include <QFontMetrics>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "codecs/image/image_scale.h"
#include "core/settings/settings.h"
#include "gui/paint/gui_font.h"
#include "gui/paint/gui_image.h"
#include "gui/paint/mouse_handler.h"
#include "gui/paint/paint_types.h"
#include "gui/window/command.h"

namespace {

// Settings section for the window's size and position; OnCreate writes and restores it, OnDestroy
// saves it.
constexpr char kSection[] = "LIMAGEVIEWER";
constexpr int32_t kZoomTimer = 1;
// Also the longest a wheel delta waits in zoom mode and the interval at which the Command key's
// release is looked for, as far as the timer keeps time.
constexpr int kZoomTickMs = 10;

}  // namespace

// --- the image control ---

void LImageViewControl::OnMouseEnter() {
  if (!zoomMode) LSetOpenHandCursor();
}

void LImageViewControl::OnMouseLeave() {
  if (!zoomMode) LSetArrowCursor();
}

void LImageViewControl::OnLButtonDown(int x, int y) {
  if (zoomMode) return;
  // The capture doubles as the dragging flag: OnMouseMove pans only while it is held.
  SetCapture();
  lastX = x;
  lastY = y;
  LSetClosedHandCursor();
}

void LImageViewControl::OnLButtonUp(int, int) {
  if (zoomMode) return;
  if (HasCapture()) LReleaseMouseCapture();
  LSetOpenHandCursor();
}

void LImageViewControl::OnMouseMove(int x, int y) {
  if (zoomMode) return;
  if (HasCapture() && panel) {
    panel->Pan(x - lastX, y - lastY);
  } else {
    LSetOpenHandCursor();
  }
  // Updated after every move, so each pan gets only the distance since the previous event and not
  // since the button went down.
  lastX = x;
  lastY = y;
}

void LImageViewControl::OnMouseWheel(int, int, int delta) {
  // The Command key may have gone down while another window had the
  // keyboard: the wheel looks at the keys held now.
  auto* viewer = panel ? dynamic_cast<LImageViewer*>(panel->GetParentWindow()) : nullptr;
  // BeginZoomMode sets zoomMode on this same control, so the test below already sees it and this
  // first wheel event zooms instead of scrolling.
  if (!zoomMode && viewer && LKeyIsModifierPressed(kLKeyCommand)) viewer->BeginZoomMode();
  if (zoomMode) {
    if (viewer) viewer->AddWheel(delta);
  } else if (panel) {
    panel->Pan(0, delta);
  }
}

void LImageViewControl::OnMouseHWheel(int, int, int delta) {
  if (!zoomMode && panel) panel->Pan(delta, 0);
}

void LImageViewControl::OnPaint(LPaintContext& context) {
  if (!panel || !image || !image->IsValid()) return;
  const LRectangle visible = panel->GetVisibleRect();
  // The visible rectangle reaches past the image when the view is larger, so only the overlap is
  // drawn. With a 16 pixel wide image at zoom 1 and a view from -62 to 78, the source is 0 to 16
  // and the destination 62 to 78.
  LRectangle source(std::max(0, visible.left), std::max(0, visible.top),
                    std::min(image->GetWidth(), visible.right), std::min(image->GetHeight(), visible.bottom));
  // With no overlap both rectangles end up without area; DrawImagePart is still called because it
  // also paints the grey background.
  if (source.right <= source.left || source.bottom <= source.top) source = LRectangle();
  const double z = panel->GetZoom();
  const LRectangle destination(int((source.left - visible.left) * z), int((source.top - visible.top) * z),
                               int((source.right - visible.left) * z), int((source.bottom - visible.top) * z));
  DrawImagePart(context, source, destination);
}

void LImageViewControl::DrawImagePart(LPaintContext& context, const LRectangle& source, const LRectangle& destination) {
  // The whole control is filled before any early return, so the margins, and the full area when
  // scaling fails, are grey.
  context.FillRect(LGuiSolidBrush(LGuiColorAlpha(LGuiColor::FromBytes(180, 180, 180), 255)), 0, 0, float(GetWidth()),
                   float(GetHeight()));
  const int width = destination.GetWidth(), height = destination.GetHeight();
  if (source.IsEmpty() || width <= 0 || height <= 0) return;
  if (LImageBufferScaleRect(*image, m_scaled, source.left, source.top, source.GetWidth(), source.GetHeight(), width,
                            height, false, 1) != 0 ||
      !m_scaled.IsValid())
    return;
  // Pixel format 0 carries alpha: a checkerboard shows through it.
  if (m_scaled.GetPixelFormat() == 0)
    context.FillCheckerboard(destination.left, destination.top, width, height, 10, LGuiColor::FromBytes(255, 255, 255),
                             LGuiColor::FromBytes(223, 223, 223), 0, 0);
  if (QPainter* painter = context.GetPainter())
    LImageBufferDrawAt(*painter, m_scaled, destination.left, destination.top, 1.0f);
}

// --- the panel ---

LImageViewPanel::LImageViewPanel(const LImageBuffer* image) : LEmbeddedWindow(false, false) {
  // The control points back to its panel and shares the image without owning it. The image's size
  // is copied into the state here only, so it must not change while the panel is in use.
  control.panel = this;
  control.image = image;
  if (image) {
    state.imageWidth = image->GetWidth();
    state.imageHeight = image->GetHeight();
  }
}

void LImageViewPanel::OnCreate() {
  // The 1 x 1 size is a placeholder; Layout gives the control its real rectangle.
  LCreatePaintControlView(this, kLImageViewControlId, 0, 0, 1, 1);
  control.Create(this, kLImageViewControlId);
  CreateHorzScrollBar(kLImageViewHorzBarId);
  CreateVertScrollBar(kLImageViewVertBarId);
  SetScrollBarCommand(kLImageViewHorzBarId, kLImageViewHorzCommand);
  SetScrollBarCommand(kLImageViewVertBarId, kLImageViewVertCommand);
  for (int32_t id : {kLImageViewHorzBarId, kLImageViewVertBarId}) {
    // Layout replaces this range before it shows a bar. Both bars stay hidden until a layout finds
    // that the image does not fit.
    SetScrollBarRange(id, 0, 100);
    ShowControl(id, false);
  }
}

void LImageViewPanel::OnCommand(uint32_t command, uint32_t detail) {
  switch (command) {
    case kLImageViewHorzCommand:
      // Layout sets the bar's range in image pixels, so its position is an origin without
      // conversion. Relayout then clamps it and writes the settled position back to the bar.
      state.originX = GetScrollBarPos(kLImageViewHorzBarId);
      Relayout();
      return;
    case kLImageViewVertCommand:
      state.originY = GetScrollBarPos(kLImageViewVertBarId);
      Relayout();
      return;
    default:
      LEmbeddedWindow::OnCommand(command, detail);
  }
}

LRectangle LImageViewPanel::GetVisibleRect() const {
  // Uses the control's size, not the panel's, because the scroll bars take their share of the
  // panel.
  return state.GetVisibleRect(control.GetWidth(), control.GetHeight());
}

double LImageViewPanel::GetZoom() const { return state.GetZoom(control.GetWidth(), control.GetHeight()); }

void LImageViewPanel::Pan(int dx, int dy) {
  // Changes only the state; Relayout brings the origin back onto the image, moves the thumbs and
  // repaints. At zoom 2 a dx of 60 moves the origin by 30 image pixels.
  LImageViewPan(state, dx, dy, control.GetWidth(), control.GetHeight());
  Relayout();
}

void LImageViewPanel::SetZoom(double zoom, bool keepCentre) {
  state.zoom = zoom;
  // When true, the zoom goes around the centre the last layout stored. The flag covers the next
  // layout only, as LImageViewCompute clears it.
  state.keepCentre = keepCentre;
  Relayout();
}

// Repeats the last size at position 0, 0, which matches the position LImageViewer::LayoutContents
// passes.
void LImageViewPanel::Relayout() { Layout(0, 0, m_width, m_height); }

void LImageViewPanel::Layout(int32_t x, int32_t y, int32_t width, int32_t height) {
  m_width = width;
  m_height = height;
  const int thickness = GetVertScrollBarWidth();
  // Must come before the bars are placed: it decides which ones are needed, clamps the origin and
  // gives the size left for the control.
  view = LImageViewCompute(state, width, height, thickness);
  const LRectangle& v = view.visible;
  if (view.horizontalBar) {
    MoveControl(kLImageViewHorzBarId, x, y + view.viewHeight, view.viewWidth, thickness);
    // The range covers both the image and the visible rectangle, so the position set below lies
    // inside it even if the rectangle passes an image edge.
    SetScrollBarRange(kLImageViewHorzBarId, std::min(0, v.left), std::max(state.imageWidth, v.right));
    SetScrollBarThumbSize(kLImageViewHorzBarId, v.GetWidth());
    SetScrollBarPos(kLImageViewHorzBarId, v.left);
  }
  if (view.verticalBar) {
    MoveControl(kLImageViewVertBarId, x + view.viewWidth, y, thickness, view.viewHeight);
    SetScrollBarRange(kLImageViewVertBarId, std::min(0, v.top), std::max(state.imageHeight, v.bottom));
    SetScrollBarThumbSize(kLImageViewVertBarId, v.GetHeight());
    SetScrollBarPos(kLImageViewVertBarId, v.top);
  }
  ShowControl(kLImageViewHorzBarId, view.horizontalBar);
  ShowControl(kLImageViewVertBarId, view.verticalBar);
  MoveControl(kLImageViewControlId, x, y, view.viewWidth, view.viewHeight);
  // Follows MoveControl so that the size read by GetVisibleRect, GetZoom and Pan is the one just
  // laid out.
  control.UpdateSize();
  control.Invalidate();
}

// --- the window ---

LImageViewer::LImageViewer(LImageBuffer* image, const char* title, bool zoomControl, int wheelDivisor)
    : m_image(image), m_zoomControl(zoomControl), m_wheelDivisor(wheelDivisor) {
  // A null title becomes an empty one, and a title longer than 259 bytes is cut to fit the buffer.
  snprintf(m_title, sizeof m_title, "%s", title ? title : "");
}

LImageViewer::~LImageViewer() = default;

bool LImageViewer::RunViewer(LWindow* parent) {
  // Refuses a null or invalid image before any window exists; OnCreate relies on this and uses
  // m_image without a check. The 400 x 300 below is provisional, as OnCreate works out the real
  // size.
  if (!m_image || !m_image->IsValid()) return false;
  if (!CreateResizableWindow(400, 300, parent ? parent->GetHandle() : nullptr)) return false;
  return Run(parent, 2);
}

void LImageViewer::OnCreate() {
  SetTitle(m_title);
  if (m_zoomControl) m_statusBar.Create(GetHandle());

  // The image fitted into 80 % of the window's screen.
  const std::vector<LScreenInfo> screens = LGetScreens();
  // Used when no screen is reported. Otherwise the first screen counts, its frame multiplied by
  // its scale to get device pixels: 1280 at scale 2 gives 2560.
  int screenWidth = 1920, screenHeight = 1080;
  if (!screens.empty()) {
    const LScreenInfo& s = screens.front();
    screenWidth = int(s.frame.width * s.scale);
    screenHeight = int(s.frame.height * s.scale);
  }
  m_initial = LImageViewComputeInitialSize(screenWidth, screenHeight, m_image->GetWidth(), m_image->GetHeight(),
                                           GetCharWidthPixels(), GetCharHeightPixels());
  if (m_zoomControl) {
    // The status bar's hint and zoom control need their width: the window of
    // a small picture is widened to show them whole (the picture stays
    // centred), within the screen.
    LGuiFont font;
    font.CreateSystem(GetBackingScale(), 0, false, false);
    const int hint = QFontMetrics(font.GetQFont()).horizontalAdvance(QString::fromUtf8(kLImageViewZoomHint)) +
                     int(GetCharWidthPixels() * 2 + 0.5);
    // The 33.75 character widths are the zoom control's part, 236 pixels at a width of 7.
    // LayoutContents reserves the same amount, so the two must change together or the hint may be
    // cut off.
    const int wanted = hint + int(GetCharWidthPixels() * 33.75 + 0.5);
    m_initial.width = std::max(m_initial.width, std::min(wanted, screenWidth));
  }
  // The fitted size is the default of every opening; only the position
  // carries over from earlier ones.
  char number[32];
  // Has to precede RestorePlacement, so that a size saved by an earlier opening is replaced before
  // the section is read.
  snprintf(number, sizeof number, "%d", m_initial.width);
  bool stored = LUserSettingSetString(kSection, "Width", number);
  snprintf(number, sizeof number, "%d", m_initial.height);
  stored = LUserSettingSetString(kSection, "Height", number) && stored;
  (void)stored;  // without a settings store the defaults below still hold
  SetResizableHandler(this);
  LResizable::SetMinSize(m_initial.width, m_initial.height);
  RestorePlacement(kSection, m_initial.width, m_initial.height, m_initial.width, m_initial.height, false);

  if (m_zoomControl) {
    // With the zoom control the wheel keeps to the range of the slider's stops; without it the
    // limits from the class declaration apply.
    m_zoomMinimum = 5;
    m_zoomMaximum = 100;
    static const int kStops[] = {5, 25, 50, 75, 100};
    m_statusBar.SetupZoom(this, 1, kLImageViewZoomCommand, kStops, 5, -1, 0);
    // The bar holds whole percent while the panel below gets the exact scale: 0.4267 shows as 42
    // but is drawn as 0.4267.
    m_statusBar.SetZoom(int(100 * m_initial.scale), false);
  }

  m_panel = std::make_unique<LImageViewPanel>(m_image);
  // The state is filled before the panel is created, so its first layout already has the opening
  // zoom and is centred on the image.
  m_panel->state.zoom = m_initial.scale;
  m_panel->state.keepCentre = true;
  m_panel->state.centreX = m_image->GetWidth() / 2;
  m_panel->state.centreY = m_image->GetHeight() / 2;
  m_panel->CreateInParent(this);

  // An invisible Cancel button lets Escape close the window.
  const double scale = GetBackingScale();
  // Dividing by the backing scale keeps the distance the same in device pixels: at scale 2 the
  // button sits at -50, -50, outside the window's contents.
  CreateCancelButtonAt(float(int(-100 / scale)), float(int(-100 / scale)), float(int(100 / scale)));
  AttachKeyHandler(this);
  int width = 0, height = 0;
  GetSize(&width, &height);
  // Lays everything out once explicitly, because a size event that came before the panel existed
  // could not have placed it.
  LayoutContents(width, height);
}

void LImageViewer::OnDestroy() {
  // Stops the zoom timer before the panel goes. DestroyPanel ends the panel's window, but the
  // object lives until the viewer is destroyed, so GetPanel stays usable.
  KillAllTimers();
  DetachKeyHandler(this);
  SavePlacement(kSection);
  SetResizableHandler(nullptr);
  if (m_panel) m_panel->DestroyPanel();
}

void LImageViewer::OnCommand(uint32_t command, uint32_t detail) {
  if (command == kLImageViewZoomCommand && m_panel) {
    // The slider works in percent and the panel in view pixels per image pixel, so 50 becomes 0.5.
    // The point in the middle of the view is kept.
    m_panel->SetZoom(m_statusBar.GetZoom() / 100.0, true);
    return;
  }
  LDialog::OnCommand(command, detail);
}

bool LImageViewer::OnSize(int32_t width, int32_t height) {
  LayoutContents(width, height);
  return true;
}

void LImageViewer::LayoutContents(int width, int height) {
  int w = width, h = height;
  if (m_zoomControl && GetControlView(kLStatusBarControlId)) {
    // Runs before the panel's layout, which takes the width and height this call leaves in w and
    // h.
    LayoutBottomBar(GetHandle(), &w, &h);
    const int hint = int(GetCharWidthPixels() * 33.75 + 0.5);
    // The first part, with the hint, ends where the zoom control's part begins: 800 - 236 = 564 at
    // a character width of 7. In a very narrow window it is held at 0.
    const int edges[2] = {std::max(0, width - hint), -1};
    m_statusBar.SetParts(2, edges);
    m_statusBar.SetPartText(kLImageViewZoomHint, 0);
    m_statusBar.OnBarResized();
  }
  if (m_panel) {
    m_panel->SetPanelRect(0, 0, w, h);
    // The panel remembers this size, and later pans and zooms lay it out again from it.
    m_panel->Layout(0, 0, w, h);
  }
}

bool LImageViewer::OnKeyDown(LKey key) {
  // Command held alone: the wheel zooms until it is released.
  if ((key.code & kLKeyCommand) && !(key.code & kLKeyCharacterMask) && !key.IsVirtualKey()) {
    BeginZoomMode();
    return true;
  }
  return false;
}

void LImageViewer::BeginZoomMode() {
  if (!m_panel) return;
  // The flag sits on the control because its mouse handlers test it. A repeated call, as from a
  // repeating key, only sets the same flag and timer again.
  m_panel->control.zoomMode = true;
  SetTimer(kZoomTimer, kZoomTickMs);
}

void LImageViewer::EndZoomMode() {
  if (!m_panel) return;
  m_panel->control.zoomMode = false;
  // Drops a delta not yet applied, so that it cannot change the zoom when zoom mode next begins.
  m_panel->control.pendingWheel = 0;
  LSetArrowCursor();
  KillTimer(kZoomTimer);
}

void LImageViewer::AddWheel(int delta) {
  // The newest delta replaces one still waiting, so a tick applies at most one. Outside zoom mode
  // the delta is dropped.
  if (m_panel && m_panel->control.zoomMode) m_panel->control.pendingWheel = delta;
}

void LImageViewer::OnTimer(int32_t id) {
  if (id != kZoomTimer || !m_panel || !m_panel->control.zoomMode) return;
  LImageViewControl& control = m_panel->control;
  // The wheel comes before the key check, so a turn made just before the release still counts.
  // From 100 %, a delta of -80 with divisor 10 gives 92.
  if (control.pendingWheel != 0) {
    const int current = m_zoomControl ? m_statusBar.GetZoom() : 0;
    const int value =
        LImageViewWheelZoom(current, control.pendingWheel, m_wheelDivisor, m_zoomMinimum, m_zoomMaximum);
    if (m_zoomControl) m_statusBar.SetZoom(value, false);
    // Cleared so that the next tick does not apply the same delta again.
    control.pendingWheel = 0;
    m_panel->SetZoom(value / 100.0, true);
  }
  // The key handler sees no key-up: the timer notices the release.
  if (!LKeyIsModifierPressed(kLKeyCommand)) {
    EndZoomMode();
    return;
  }
  // Armed again on each tick while Command is held, which keeps the wheel and the key watched.
  SetTimer(kZoomTimer, kZoomTickMs);
}
