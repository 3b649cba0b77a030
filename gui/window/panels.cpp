/*
 * Ties dialogs to another window, either as a separate window beside it or as a panel inside its
 * view. A child dialog puts an event filter on its parent's native window, and the filter cancels,
 * hides or reshows the dialog as the parent changes. An embedded panel first attaches a content
 * view to its parent, then builds its controls, and only then counts as ready; until that point it
 * can be placed but is not laid out. In a scrolling panel the layout decides which scrollers are
 * needed and the scrollers take space from the layout, so sizes are corrected after a first pass.
 * Panel sizes are in pixels and are divided by the backing scale where a view frame is set
 * directly.
 */
#include "gui/window/panels.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWindowStateChangeEvent>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

#include "core/os/associated_data.h"
#include "gui/window/geometry.h"
#include "gui/window/views.h"
#include "gui/window/window_associations.h"
#include "gui/window/window_manager.h"
#include "platform/sys/x11/x11.h"

namespace {

// Rounds a width given in characters to the nearest pixel: 1.25 characters of 7 pixels are 8.75,
// which gives 9.
int Px(float k, float c) { return static_cast<int>(k * c + 0.5f); }

int ScrollerWidth(double scale) {
  return static_cast<int>(QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent) * scale);
}

}  // namespace

// --- child dialog ---

LChildDialog::LChildDialog() { SetDialogPanel(true); }

// Ends a dialog that is still open. In a destructor the call reaches this class's EndDialog, not
// an override in a derived class, whose part is already gone.
LChildDialog::~LChildDialog() {
  if (IsWindow()) EndDialog(static_cast<int32_t>(kLCommandOK));
}

// The watcher comes after ShowModeless because it needs the native windows of both dialog and
// parent. If showing fails, none is installed.
bool LChildDialog::Run(LWindow* parentWindow, int32_t mode) {
  if (!ShowModeless(parentWindow, mode, showOnCreate)) return false;
  UpdateParentObservers();
  return true;
}

namespace {

// Whether a pointer button is held anywhere on the display: a resize from
// the window system then is the user dragging the window's edge. Only X
// displays tell.
bool IsPointerButtonHeld() {
  // On other platforms the answer is no, so there a resize of the parent does not close an
  // auto-closing dialog.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
  // Opened on the first call and kept for the life of the process. A failed attempt is kept as
  // well, as null, and is not repeated.
  static LX11Connection* connection = LX11Open(nullptr);
  return connection && (LX11QueryModifiers(connection) & kLX11ButtonsMask) != 0;
}

// Watches the parent's native window. Its close (the window manager takes
// the content view away and hides it) closes the dialog. An auto-closing
// dialog also closes when the parent is miniaturised or the user starts
// resizing it (a resize from the window system while a pointer button is
// held: the window manager's edge drag); any other dialog that cannot be
// miniaturised itself hides while the parent is miniaturised and shows again
// when it is restored.
class ParentWatcher : public QObject {
 public:
  // Being a child of the watched window, the watcher is deleted with it, and the dialog's QPointer
  // to it then turns null by itself.
  ParentWatcher(LChildDialog* dialog, QWidget* watched) : QObject(watched), m_dialog(dialog) {
    watched->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!m_dialog->IsWindow()) return false;
    // Valid because UpdateParentObservers hands over the parent's native window and the filter is
    // installed on nothing else.
    auto* native = static_cast<LCocoaWindowImpl*>(watched);
    const bool autoClose = m_dialog->autoCloseOnFocusLost;
    switch (event->type()) {
      case QEvent::Hide:
        // A hide alone does not mean a close; the missing content view does. The command is
        // posted, not sent, because ending the dialog deletes this watcher, whose eventFilter is
        // still running.
        if (!native->contentView()) m_dialog->PostCommand(kLCommandCancel);
        break;
      case QEvent::Resize:
        // spontaneous() is true only for events from the window system, so a resize made by the
        // program leaves the dialog open.
        if (autoClose && event->spontaneous() && native->isVisible() && IsPointerButtonHeld())
          m_dialog->PostCommand(kLCommandCancel);
        break;
      case QEvent::WindowStateChange: {
        // The old state is compared with the present one, so a change that does not touch
        // minimising, such as from normal to maximised, falls through both branches.
        const bool wasMinimised = static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized;
        LCocoaWindowImpl* own = m_dialog->GetNativeWindow();
        if (native->isMinimized() && !wasMinimised) {
          if (autoClose) {
            m_dialog->PostCommand(kLCommandCancel);
          } else if (own && !(own->styleMask() & kLWindowStyleMiniaturizable) && own->isVisible()) {
            own->hide();
            m_hiddenWithParent = true;
          }
        } else if (!native->isMinimized() && wasMinimised && m_hiddenWithParent) {
          m_hiddenWithParent = false;
          if (own) {
            own->show();
            own->raise();
          }
        }
        break;
      }
      default:
        break;
    }
    // The event is only observed: returning false lets the parent handle it as usual.
    return false;
  }

 private:
  LChildDialog* m_dialog;
  // Set only when this watcher hid a visible dialog, so one that was already hidden does not
  // appear when the parent is restored.
  bool m_hiddenWithParent = false;
};

}  // namespace

// Replaces the watcher instead of adjusting it, so two filters never act on the same parent event.
// The auto-close flag goes to the native window even when there is no parent to watch.
void LChildDialog::UpdateParentObservers() {
  delete m_watcher;
  m_watcher = nullptr;
  LWindow* owner = GetParentWindow();
  LCocoaWindowImpl* native = GetNativeWindow();
  if (native) native->setAutoCloseOnFocusLost(autoCloseOnFocusLost);
  if (!owner || !owner->GetNativeWindow() || !native) return;
  m_watcher = new ParentWatcher(this, owner->GetNativeWindow());
}

// Before the window exists only the flag is stored; Run passes it on later through
// UpdateParentObservers.
void LChildDialog::SetAutoCloseOnFocusLost(bool flag) {
  if (flag == autoCloseOnFocusLost) return;
  autoCloseOnFocusLost = flag;
  if (IsWindow()) UpdateParentObservers();
}

// showOnCreate stays off afterwards, so a later Run on the same object hands false to
// ShowModeless.
bool LChildDialog::DoModalBorderless(LWindowHandle parentHandle) {
  showOnCreate = false;
  return LDialog::DoModalBorderless(parentHandle, 0, 0);
}

void LChildDialog::OnWindowDeactivated() {
  if (!autoCloseOnFocusLost || !IsWindow()) return;
  // Losing the focus to a window of our own (a colour panel opened from the
  // dialog) keeps it open.
  auto* active = dynamic_cast<LCocoaWindowImpl*>(QApplication::activeWindow());
  // Climbs from the active window through its parents, starting with the window itself. If no
  // window of this application is active, the loop does not run and the dialog closes.
  for (LCocoaWindowImpl* w = active; w; w = w->parentWindow())
    if (w == GetNativeWindow()) return;
  // The focused control gives up its focus while the dialog is still whole, before it is hidden
  // and cancelled.
  if (QWidget* focus = GetNativeWindow()->focusWidget()) focus->clearFocus();
  Show(false);
  SendCommand(kLCommandCancel);
}

// Auto-close goes off first, so losing the focus while closing cannot send another cancel through
// OnWindowDeactivated. Switching it off may install a fresh watcher, which is why the watcher is
// deleted after that and not before. Without a handle the call does nothing, so ending twice is
// harmless.
void LChildDialog::EndDialog(int32_t code) {
  if (!GetHandle()) return;
  SetAutoCloseOnFocusLost(false);
  delete m_watcher;
  m_watcher = nullptr;
  LWindow::EndDialog(code);
  m_layout.DeleteRows();
}

// --- embedded panel ---

LEmbeddedWindow::LEmbeddedWindow(bool h, bool v) : hasHorizontalScroller(h), hasVerticalScroller(v) {
  m_horzScroller = h;
  m_vertScroller = v;
  m_scrollView = &scrollView;
}

// The panel must go here at the latest, because DestroyPanel uses scrollView, a member that is
// destroyed right after this body.
LEmbeddedWindow::~LEmbeddedWindow() {
  if (GetHandle()) DestroyPanel();
}

void LEmbeddedWindow::OnHelp(uint32_t command, uint32_t detail) {
  (void)command, (void)detail;
  PostCommandToOwner(kLCommandHelp);
}

QWidget* LEmbeddedWindow::GetOuterView() const {
  return m_scrollArea ? static_cast<QWidget*>(m_scrollArea) : GetHandle();
}

// Returns false before parent is set if the parent has no view or the content view cannot be made.
// The calling method still has to build the controls and mark the panel ready.
bool LEmbeddedWindow::AttachToParent(LWindow* parentWindow) {
  if (!parentWindow || !parentWindow->GetHandle()) return false;
  QWidget* content = CreateEmbeddedContentView(parentWindow, hasHorizontalScroller, hasVerticalScroller);
  if (!content) return false;
  m_scrollView = &scrollView;
  if (Scrolls()) {
    m_scrollArea = new LCustomCocoaScrollView(LPointRect{}, -1, parentWindow->GetHandle());
    // With these policies a scroller comes and goes with the document's size, which is why the
    // sizing code below checks for visible scrollers again after a layout.
    m_scrollArea->setHorizontalScrollBarPolicy(hasHorizontalScroller ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(hasVerticalScroller ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    m_scrollArea->setSubView(content);
    scrollView.Attach(parentWindow, m_scrollArea, content);
    m_scrollArea->show();
  }
  // Transparency is inherited from the enclosing panel, so the background behind that one shows
  // through this one too. An opaque parent does not make a transparent panel opaque.
  if (auto* embedded = dynamic_cast<LEmbeddedWindow*>(parentWindow)) {
    if (!embedded->opaque) opaque = false;
  }
  content->setAutoFillBackground(opaque);
  LAssociatedData::SetDataDirect(parentWindow, content, LParentWindowKey());
  LAssociatedData::SetDataDirect(parentWindow->GetHandle(), content, LParentHandleKey());
  parent = parentWindow;
  if (!parentWindow->GetStoredTitle().empty()) SetTitle(parentWindow->GetStoredTitle().c_str());
  // Posted because OnCreate has not run yet: the caller runs it after this returns.
  PostCommand(kLCommandReady);
  return true;
}

// Sets no size; placing the panel is left to the caller, through SetPanelRect.
void LEmbeddedWindow::CreateInParent(LWindow* parentWindow) {
  AttachToParent(parentWindow);
  OnCreate();
  m_ready = true;
  UpdateControls();
}

// The first SetPanelRect only places the view, so that OnCreate already finds the requested size.
// The second comes when the panel is ready and lays out the rows added there.
void LEmbeddedWindow::CreateInParentSized(LWindow* parentWindow, int32_t width, int32_t height) {
  AttachToParent(parentWindow);
  SetPanelRect(0, 0, width, height);
  OnCreate();
  m_ready = true;
  SetPanelRect(0, 0, width, height);
  UpdateControls();
}

void LEmbeddedWindow::CreateFromGenData(LWindow* parentWindow, const LDialogGenData& genData) {
  m_generated = true;
  AttachToParent(parentWindow);
  genData.CreatePanelControls(this);
  int minWidth = 0, minHeight = 0;
  // Measured before OnCreate, so controls added there do not count towards the size.
  MeasureContents(&minWidth, &minHeight);
  const double scale = GetBackingScale();
  // The larger of measured and declared size wins. A declared width of 200 at scale 2 gives 400,
  // but contents needing 450 make it 450.
  const int width = std::max(minWidth, static_cast<int>(genData.GetWidth() * scale));
  const int height = std::max(minHeight + GetBottomMargin(), static_cast<int>(genData.GetHeight() * scale));
  // The document size comes first because SetPanelRect looks at which scrollers are visible.
  if (Scrolls()) SetContentSize(width, height);
  SetPanelRect(0, 0, width, height);
  OnCreate();
  m_ready = true;
  SetPanelRect(0, 0, width, height);
  UpdateControls();
}

void LEmbeddedWindow::SetPanelRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!parent) return;
  const double scale = GetBackingScale();
  const int scroller = ScrollerWidth(scale);
  bool vertical = false, horizontal = false;
  if (Scrolls()) {
    scrollView.SetFrame(x, y, width, height);
    vertical = scrollView.HasVisibleVerticalScroller();
    horizontal = scrollView.HasVisibleHorizontalScroller();
    // The scroll view fills the whole rectangle, but the rows get only what its scrollers leave:
    // 400 pixels with a 15 pixel scroller give 385.
    if (vertical) width -= scroller;
    if (horizontal) height -= scroller;
  } else {
    parent->SetViewFrame(GetHandle(), x, y, width, height);
  }
  if (!IsReady()) return;
  Layout(0, 0, width, height);
  if (Scrolls()) {
    const bool v2 = scrollView.HasVisibleVerticalScroller(), h2 = scrollView.HasVisibleHorizontalScroller();
    // The layout may have resized the document and so shown or hidden a scroller. The space taken
    // before is given back and the space needed now is taken: with none before and 15 pixels now,
    // 400 becomes 385. This is done once, so the two cannot keep toggling each other.
    if (v2 != vertical || h2 != horizontal) {
      width += (vertical ? scroller : 0) - (v2 ? scroller : 0);
      height += (horizontal ? scroller : 0) - (h2 ? scroller : 0);
      Layout(0, 0, width, height);
    }
  }
}

void LEmbeddedWindow::Layout(int32_t x, int32_t y, int32_t width, int32_t height) {
  // Panels that place their controls without the table have no rows and are left as they are.
  if (!m_layout.HasRows()) return;
  int vw = width, vh = height;
  if (Scrolls() && m_scrollArea) {
    int32_t sx = 0, sy = 0;
    scrollView.GetViewRect(sx, sy, vw, vh);
  }
  m_layout.Layout(this, x, y, width, height);
  // Space outside the given area is added to the table's minimum, so both sides of the comparisons
  // below refer to the whole visible area. For a 400 by 300 view and rows 1000 high, the needed
  // height is 1000.
  const int neededWidth = vw - width + m_layout.minWidth;
  const int neededHeight = vh - height + m_layout.minHeight;
  int aw = vw, ah = vh;
  const int scroller = ScrollerWidth(GetBackingScale());
  // Content that is too tall costs width, as its scroller stands at the side, and content that is
  // too wide costs height. In the example 400 shrinks to 385, the rows are laid out again at that
  // width, and the document becomes 385 by 1000, so no horizontal scroller is needed.
  if (neededHeight > vh) aw -= scroller;
  if (neededWidth > vw) {
    ah -= scroller;
    m_layout.Layout(this, x, y, aw, ah);
  } else if (neededHeight > vh) {
    m_layout.Layout(this, x, y, aw, ah);
  }
  int cw = 0, ch = 0;
  GetContentSize(&cw, &ch);
  const int w = std::max(neededWidth, aw), h = std::max(neededHeight, ah);
  if (Scrolls() && (w != cw || h != ch)) SetContentSize(w, h);
}

void LEmbeddedWindow::SetContentSize(int32_t width, int32_t height) {
  if (parent) {
    int pw = 0, ph = 0;
    parent->GetSize(&pw, &ph);
    // Zero stands for the parent's size on that axis: 0 by 500 in an 800 by 600 parent gives 800
    // by 500.
    if (width == 0) width = pw;
    if (height == 0) height = ph;
  }
  if (Scrolls()) {
    scrollView.SetDocumentSize(width, height);
  } else if (GetHandle()) {
    const double scale = GetBackingScale();
    // Starts from the present frame so that the panel keeps its position, and converts only the
    // size to points.
    LPointRect frame = LGetViewFramePoints(GetHandle());
    frame.width = width / scale;
    frame.height = height / scale;
    LSetViewFramePoints(GetHandle(), frame);
    GetHandle()->update();
  }
}

void LEmbeddedWindow::GetContentSize(int32_t* width, int32_t* height) const {
  if (Scrolls()) {
    *width = scrollView.GetDocumentWidth();
    *height = scrollView.GetDocumentHeight();
    return;
  }
  GetSize(width, height);
}

int32_t LEmbeddedWindow::GetWidth() const {
  int w = 0, h = 0;
  GetSize(&w, &h);
  return w;
}

void LEmbeddedWindow::GetPositionInParent(int32_t* x, int32_t* y) const {
  *x = *y = 0;
  if (!parent || !GetHandle() || !parent->GetHandle()) return;
  const double scale = GetBackingScale();
  // Measured from the outer view, because the content view inside a scroll view moves as the user
  // scrolls.
  const QPoint p = GetOuterView()->mapTo(parent->GetHandle(), QPoint(0, 0));
  *x = static_cast<int>(scale * p.x());
  *y = static_cast<int>(scale * p.y());
}

int32_t LEmbeddedWindow::GetHorizontalPadding() const {
  const float cw = GetCharWidthPixels();
  // The parts are rounded one by one: with characters 7 pixels wide, 2 * 14 + 2 * 9 = 46.
  return 2 * Px(2, cw) + 2 * Px(1.25f, cw);
}

// Repeats the layout at the present size without moving the panel, for use after its rows have
// changed. A size of zero both ways is skipped.
void LEmbeddedWindow::Relayout() {
  if (!parent || !IsReady()) return;
  int w = 0, h = 0;
  if (Scrolls()) {
    w = scrollView.GetContentWidth();
    h = scrollView.GetContentHeight();
  } else {
    GetSize(&w, &h);
  }
  if (w > 0 || h > 0) Layout(0, 0, w, h);
}

void LEmbeddedWindow::ScrollTo(int32_t x, int32_t y) {
  if (m_scrollArea) scrollView.ScrollTo(x, y);
}

void LEmbeddedWindow::ScrollToY(int32_t y) {
  if (m_scrollArea) scrollView.ScrollToY(y);
}

void LEmbeddedWindow::EnablePanel(bool enable) {
  QWidget* view = GetOuterView();
  if (!view) return;
  // Qt passes the disabled state on to child widgets, so the controls and scroll bars inside
  // follow.
  view->setEnabled(enable);
  view->update();
}

void LEmbeddedWindow::DestroyPanel() {
  QWidget* outer = m_scrollArea;
  if (Scrolls()) scrollView.Detach();
  LWindow::Destroy();
  // Deletion waits for the event loop, so a panel may be destroyed from an event of its own scroll
  // view. With parent cleared, later SetPanelRect and Relayout calls do nothing.
  if (outer) outer->deleteLater();
  m_scrollArea = nullptr;
  parent = nullptr;
}

int32_t LGetPanelOrWindowHeight(LWindow* dialog) {
  if (!dialog) return 0;
  int w = 0, h = 0;
  dialog->GetSize(&w, &h);
  return h;
}
