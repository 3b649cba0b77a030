/*
 * Joins a toolkit window to a tree of drawn controls. Callbacks of the paint control are packed
 * into drawn events for the host, which answers resizing and loss of focus itself and leaves the
 * rest to its container base. In the other direction, the host turns requests for capture, focus,
 * cursor and repainting into calls on the view. A dialog runs in its own window, which attaches
 * the dialog on creation, has it build its controls, and detaches it on destruction. Return,
 * Escape and button commands end in EndDialog, whose stored code tells DoModal the answer.
 */
#include "gui/paint/drawn/drawn_host.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

#include "gui/paint/drawn/drawn_label.h"
#include "platform/gui/qt_keys.h"

namespace {

// Tab and Shift-Tab reach the drawn controls instead of Qt's own focus chain.
class TabFilter : public QObject {
 public:
  explicit TabFilter(LDrawnHostPaintControl* control) : m_control(control) {}
  // Returning true stops the event, so Qt does not move its own focus. When the drawn controls
  // leave Tab unhandled, the result is false and Qt goes on with it.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) return false;
    LKey k;
    // Qt can report Shift-Tab as a key of its own, Key_Backtab. Both forms become the Tab code
    // plus kLKeyShift, which the dialog reads as a move backwards.
    k.code = 0x30000000u |
             ((key->modifiers() & Qt::ShiftModifier) || key->key() == Qt::Key_Backtab ? uint32_t(kLKeyShift) : 0u);
    return key->isAutoRepeat() ? m_control->OnKeyRepeat(k) == 1 : m_control->OnKeyDown(k) == 1;
  }

 private:
  LDrawnHostPaintControl* m_control;
};

}  // namespace

// ---------------------------------------------------------------------------
// LDrawnHostPaintControl

bool LDrawnHostPaintControl::Create(LWindow* parent, int id) {
  if (!LPaintControl::Create(parent, id)) return false;
  m_tabFilter = std::make_unique<TabFilter>(this);
  // Installing a filter does not pass ownership to Qt, so m_tabFilter keeps it alive. The base
  // Create must have succeeded first, as the view is used here without a check.
  GetView()->installEventFilter(m_tabFilter.get());
  GetView()->setFocusPolicy(Qt::StrongFocus);
  GetView()->setFocus();
  return true;
}

int LDrawnHostPaintControl::Send(uint32_t id, int x, int y) { return m_host->HandleEvent(LDrawnPointEvent(id, x, y)); }

int LDrawnHostPaintControl::SendKey(uint32_t id, uint32_t code) {
  return m_host->HandleEvent(LDrawnEvent(id, code, 0));
}

void LDrawnHostPaintControl::OnMouseLeave() { m_host->HandleEvent(LDrawnEvent(kLEvMouseLeave)); }
void LDrawnHostPaintControl::OnMouseMove(int x, int y) { Send(kLEvMouseMove, x, y); }
void LDrawnHostPaintControl::OnLButtonDown(int x, int y) { Send(kLEvMouseDown, x, y); }
void LDrawnHostPaintControl::OnLButtonUp(int x, int y) { Send(kLEvMouseUp, x, y); }
void LDrawnHostPaintControl::OnRButtonUp(int x, int y) { Send(kLEvRightUp, x, y); }
void LDrawnHostPaintControl::OnRButtonDown(int x, int y) { Send(kLEvRightDown, x, y); }
void LDrawnHostPaintControl::OnLButtonDblClk(int x, int y) { Send(kLEvDoubleClick, x, y); }

void LDrawnHostPaintControl::OnMouseWheel(int x, int y, int delta) {
  // Handlers get one block of three ints, in the order x, y, delta.
  int payload[3] = {x, y, delta};
  m_host->HandleEvent(LDrawnEvent(kLEvWheel, payload, sizeof payload));
}

void LDrawnHostPaintControl::OnMouseHWheel(int x, int y, int delta) {
  // Only the horizontal delta changes sign: 120 arrives as -120.
  int payload[3] = {x, y, -delta};
  m_host->HandleEvent(LDrawnEvent(kLEvHWheel, payload, sizeof payload));
}

// Only a result of exactly 1 counts as handled; any other status is reported as 0.
int LDrawnHostPaintControl::OnKeyDown(LKey key) { return SendKey(kLEvKeyDown, key.code) == 1; }
int LDrawnHostPaintControl::OnKeyRepeat(LKey key) { return SendKey(kLEvKeyRepeat, key.code) == 1; }
int LDrawnHostPaintControl::OnKeyUp(LKey key) { return SendKey(kLEvKeyUp, key.code) == 1; }
int LDrawnHostPaintControl::OnChar(int character) {
  // Going through uint8_t keeps the low byte only, so a character passed as -23 arrives as 233.
  return SendKey(kLEvChar, static_cast<uint32_t>(static_cast<uint8_t>(character))) == 1;
}

int LDrawnHostPaintControl::OnKillFocus() {
  m_host->HandleEvent(LDrawnEvent(kLEvFocusLost));
  return 0;
}

void LDrawnHostPaintControl::OnSize() {
  // The width travels in the event's data and the height in its size, which is no byte count here.
  // The host's HandleEvent reads them back the same way.
  m_host->HandleEvent(LDrawnEvent(kLEvResized, static_cast<uint64_t>(GetWidth()), static_cast<uint64_t>(GetHeight())));
}

// Hiding clears the flag, but showing does not set it; only the next painting does.
void LDrawnHostPaintControl::OnVisibilityChanged(bool shown) { m_painted = m_painted && shown; }

void LDrawnHostPaintControl::OnPaint(LPaintContext& context) {
  // A capture taken before the window could be grabbed (not yet on the
  // screen) takes the pointer at the first painting.
  if (!m_painted && HasCapture() && GetView()) {
    GetView()->releaseMouse();
    GetView()->grabMouse();
  }
  m_painted = true;
  m_host->Paint(context);
}

// ---------------------------------------------------------------------------
// LDrawnControlHost

LDrawnControlHost::LDrawnControlHost() : LDrawnControlContainer(LDrawnRootContainer(), 0) {
  registry = &LDrawnControlRegistry::Get();
  handle = registry->Allocate(this);
}

// The paint control holds a raw pointer to this host, so its view goes first. After a Detach this
// is a second Destroy, which must therefore stay harmless.
LDrawnControlHost::~LDrawnControlHost() { paintControl.Destroy(); }

// The window and the handle are set before the view is created, so that callbacks during creation
// find them in place.
bool LDrawnControlHost::Attach(LWindow* w, int viewId) {
  window = w;
  controlId = viewId;
  // A host shown again after its detach takes a fresh handle.
  if (registry->Lookup(handle) != this) handle = registry->Allocate(this);
  return paintControl.Create(w, viewId);
}

// The controls are deleted first, while the handle, view and window they may still call on exist.
// The freed handle value stays in the field, and Attach finds by its lookup that it is no longer
// ours.
void LDrawnControlHost::Detach() {
  OnDestroy();
  if (registry) registry->Free(handle);
  paintControl.Destroy();
  window = nullptr;
}

void LDrawnControlHost::Paint(LPaintContext& ctx) {
  const QRectF area = ctx.paintRect;
  const bool antiAlias = ctx.antiAlias;
  // Without anti-aliasing the background leaves no half-blended edge on the painted area. The
  // caller's setting is put back before the children draw.
  ctx.SetAntiAlias(false);
  ctx.FillRect(LGuiSolidBrush(LGuiColorAlpha(background, 255)), static_cast<float>(area.left()),
               static_cast<float>(area.top()), static_cast<float>(area.width()), static_cast<float>(area.height()));
  ctx.SetAntiAlias(antiAlias);
  LDrawnControlContainer::Paint(ctx);
}

void LDrawnControlHost::NotifyCommand(int32_t detail) {
  // The host reports under its own controlId, whereas OnCommand passes on the id of the child that
  // sent the command.
  if (window) window->OnCommand(static_cast<uint32_t>(controlId), static_cast<uint32_t>(detail));
}

int LDrawnControlHost::CharsToPixelsX(float c) {
  // Adding 0.5 before the cut rounds to the nearest pixel: 1.5 characters of 7 pixels give 10.5,
  // hence 11. Without a window the answer is 0, so sizes taken before Attach collapse.
  return window ? static_cast<int>(c * window->GetCharWidthPixels() + 0.5f) : 0;
}

int LDrawnControlHost::CharsToPixelsY(float c) {
  return window ? static_cast<int>(c * window->GetCharHeightPixels() + 0.5f) : 0;
}

float LDrawnControlHost::PointsToPixels(float p) {
  return window ? static_cast<float>(static_cast<int>(window->GetBackingScale() * p + 0.5)) : 0;
}

LDrawnRect LDrawnControlHost::GetScreenRect() {
  if (!window || !paintControl.GetView()) return LDrawnRect();
  int point[2] = {0, 0};
  window->ViewPointToScreen(paintControl.GetView(), point);
  return rect.Offset(static_cast<float>(point[0]), static_cast<float>(point[1]));
}

// One capture is held at a time, and a second request fails even from the same holder. The state
// is recorded even if the view cannot grab the pointer yet; OnPaint then makes up for it.
bool LDrawnControlHost::CaptureMouse(uint64_t h) {
  if (captured) return false;
  captureHandle = h;
  captured = true;
  paintControl.SetCapture();
  return true;
}

bool LDrawnControlHost::ReleaseMouse() {
  if (!captured) return false;
  captureHandle = 0;
  captured = false;
  LReleaseMouseCapture();
  return true;
}

// The old control is told while focusHandle still names it, and the new one after the change.
// Focusing the same control again sends it both messages. With take false, h is ignored and
// nothing has the focus.
void LDrawnControlHost::SetFocus(uint64_t h, bool take) {
  LDrawnControl* old = GetFocused();
  if (!old->IsNullOrRoot()) old->HandleMessage(LControlPropertyMessage(kLMsgFocusLost));
  if (paintControl.GetView()) paintControl.GetView()->setFocus();
  focusHandle = take ? h : 0;
  LDrawnControl* now = GetFocused();
  if (!now->IsNullOrRoot()) now->HandleMessage(LControlPropertyMessage(kLMsgFocusGained));
}

int LDrawnControlHost::HandleMessage(LControlPropertyMessage m) {
  switch (m.id) {
    case kLMsgGetWindow: {
      LWindow** out = m.GetBlock<LWindow*>(kLMsgBlockOut);
      if (!out) return kLMsgMalformed;
      *out = window;
      return kLMsgHandled;
    }
    case kLMsgGetPaintControl: {
      LPaintControl** out = m.GetBlock<LPaintControl*>(kLMsgBlockOut);
      if (!out) return kLMsgMalformed;
      *out = &paintControl;
      return kLMsgHandled;
    }
    // A cursor request that gets as far as the host sets the plain arrow, whatever it carried.
    case kLMsgSetCursor:
      ApplyCursor(Qt::ArrowCursor);
      return kLMsgHandled;
    case kLMsgSetBounds: {
      // The base stores the new rect first, since the view is then moved to it.
      const int result = LDrawnControlContainer::HandleMessage(m);
      if (result == kLMsgHandled && window)
        window->MoveControl(controlId, static_cast<int>(rect.left), static_cast<int>(rect.top),
                            static_cast<int>(rect.Width()), static_cast<int>(rect.Height()));
      return result;
    }
    default:
      return LDrawnControlContainer::HandleMessage(m);
  }
}

void LDrawnControlHost::ApplyCursor(int shape) {
  if (paintControl.GetView()) paintControl.GetView()->setCursor(QCursor(static_cast<Qt::CursorShape>(shape)));
}

int LDrawnControlHost::HandleEvent(LDrawnEvent event) {
  if (event.id == kLEvResized) {
    // Only the right and bottom edges move. The rect must be current before OnLayout, which places
    // the controls by it.
    rect.right = rect.left + static_cast<float>(event.data);
    rect.bottom = rect.top + static_cast<float>(event.size);
    OnLayout();
    Invalidate();
    return kLMsgHandled;
  }
  if (event.id == kLEvFocusLost) {
    // The focused control is told, but focusHandle stays, unlike in SetFocus with take false.
    LDrawnControl* focused = GetFocused();
    if (!focused->IsNullOrRoot()) focused->HandleMessage(LControlPropertyMessage(kLMsgFocusLost));
    return kLMsgHandled;
  }
  return LDrawnControlContainer::HandleEvent(event);
}

void LDrawnControlHost::OnDestroy() {
  // The tooltip is one of the children, so its handle is forgotten before DeleteChildren removes
  // it.
  HideTooltip();
  tooltipHandle = 0;
  DeleteChildren();
}

void LDrawnControlHost::Invalidate() {
  paintControl.InvalidateRect(static_cast<int>(rect.left), static_cast<int>(rect.top),
                              static_cast<int>(rect.Width() + 1), static_cast<int>(rect.Height() + 1));
}

void LDrawnControlHost::InvalidateChildArea(const LDrawnRect& r) {
  // The extra 2 makes up for cutting off fractions: left 10.6 and width 9.6 become 10 and 11,
  // which reaches 21 and covers the true edge at 20.2.
  paintControl.InvalidateRect(static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.Width() + 2),
                              static_cast<int>(r.Height() + 2));
}

void LDrawnControlHost::InvalidateChildAreaUnclipped(const LDrawnRect& r) {
  InvalidateChildArea(r.Offset(rect.left, rect.top));
}

void LDrawnControlHost::OnCommand(int32_t command, int32_t detail) {
  if (window) window->OnCommand(static_cast<uint32_t>(command), static_cast<uint32_t>(detail));
}

// The host does not scroll, its offsets being fixed at 0, so the area is merely repainted.
void LDrawnControlHost::ScrollIntoView(int, int, const LDrawnRect& r) { InvalidateChildArea(r); }

// ---------------------------------------------------------------------------
// Dialogs

LDrawnDialogBase::~LDrawnDialogBase() {
  // The window keeps a raw pointer to the dialog, so one still open is closed while the host part
  // exists. Members of derived dialogs are already gone by then.
  if (dialogWindow && dialogWindow->IsWindow()) dialogWindow->Destroy();
}

void LDrawnDialogWindow::OnCreate() {
  CenterOnParent();
  LCreatePaintControlView(this, 1, 0, 0, 0, 0);
  // Attach comes before the dialog's OnCreate, because character sizes are 0 until the host has a
  // window. The view starts with no size and gets its real one from MoveControl at the end.
  m_dialog->Attach(this, 1);
  m_dialog->OnCreate();
  const LGuiColor colour = LGetThemeDialogBackgroundColor();
  m_dialog->HandleMessage(LControlPropertyMessage(kLMsgSetBackground, &colour));
  int w = 0, h = 0;
  GetSize(&w, &h);
  MoveControl(1, 0, 0, w, h);
}

void LDrawnDialogWindow::OnDestroy() { m_dialog->Detach(); }
bool LDrawnDialogWindow::OnOK() { return m_dialog->OnOK(); }
bool LDrawnDialogWindow::OnCancel() { return m_dialog->OnCancel(); }
void LDrawnDialogWindow::OnHelp(uint32_t, uint32_t) { m_dialog->OnHelp(); }

void LDrawnDialogWindow::Layout(int32_t, int32_t, int32_t, int32_t) {
  // The arguments are ignored; the single view always fills the window.
  int w = 0, h = 0;
  GetSize(&w, &h);
  MoveControl(1, 0, 0, w, h);
}

void LDrawnDialog::OnCreate() {
  CreateControls();
  // The first child in list order that accepts the focus gets it, so the order of the list
  // decides.
  for (LDrawnControl* c = children.head; c; c = c->next)
    if (LDrawnAskBool(c, kLMsgCanTakeFocus)) {
      SetFocus(c->handle, true);
      break;
    }
  Layout();
}

void LDrawnDialog::CreateTooltip() {
  if (!GetTooltip()->IsNullOrRoot()) return;
  tooltipHandle = LDrawnTooltip::Create(this, -1, LDrawnRect())->handle;
}

// Commands stop here instead of going to the window, and other ids are dropped, so a derived
// dialog must handle its own. OnOK or OnCancel returning false keeps the dialog open.
void LDrawnDialog::OnCommand(int32_t command, int32_t) {
  if (command == kLDrawnHelp) {
    OnHelp();
  } else if (command == kLDrawnOK) {
    if (OnOK()) EndDialog(kLDrawnOK);
  } else if (command == kLDrawnCancel) {
    if (OnCancel()) EndDialog(kLDrawnCancel);
  }
}

void LDrawnDialog::EndDialog(int32_t code) {
  endCode = code;
  if (dialogWindow) dialogWindow->EndDialog(code);
}

int LDrawnDialog::OnKeyDown(LDrawnEvent event) {
  uint32_t code = 0;
  if ((event.id & kLEvFormMask) == kLEvFormKey)
    code = static_cast<uint32_t>(event.data);
  else
    event.status = kLMsgStatusWrongKind;
  // Repeats and releases of the dialog's keys are swallowed without acting, so holding Return
  // answers just once.
  const bool down = event.id == kLEvKeyDown;
  LDrawnControl* focused = GetFocused();
  const uint32_t key = code & 0xFF000000u;
  const uint32_t modifiers = code & kLKeyModifierMask;
  if (key == 0x24000000u && modifiers == 0) {
    // A focused control that wants Return gets it through DeliverEvent at the end; Tab and the
    // arrows work alike.
    if (!LDrawnAskBool(focused, kLMsgWantsReturn)) {
      if (down && OnOK()) EndDialog(kLDrawnOK);
      return kLMsgHandled;
    }
  } else if (key == 0x35000000u && modifiers == 0) {
    // This key cancels without asking the focused control first.
    if (down && OnCancel()) EndDialog(kLDrawnCancel);
    return kLMsgHandled;
  } else if (key == 0x30000000u && (modifiers == 0 || modifiers == kLKeyShift)) {
    if (!LDrawnAskBool(focused, kLMsgWantsTab)) {
      if (down) LDrawnMoveFocus(this, modifiers == 0, false);
      return kLMsgHandled;
    }
  } else if (modifiers == 0 && (key == 0x7B000000u || key == 0x7E000000u || key == 0x7C000000u || key == 0x7D000000u)) {
    if (!LDrawnAskBool(focused, kLMsgWantsArrows)) {
      if (down) LDrawnMoveFocus(this, key == 0x7C000000u || key == 0x7D000000u, true);
      return kLMsgHandled;
    }
  }
  if (focused->IsNullOrRoot()) return 0;
  return DeliverEvent(focusHandle, event);
}

bool LDrawnDialog::DoModal(LWindowHandle parentView, float widthChars, float heightChars) {
  // Reset so that a run closed without EndDialog cannot return the OK of an earlier one.
  endCode = -1;
  RunModal(parentView, widthChars, heightChars);
  return endCode == kLDrawnOK;
}

void LDrawnDialog::RunModal(LWindowHandle parentView, float widthChars, float heightChars) {
  dialogWindow = std::make_unique<LDrawnDialogWindow>(this);
  (void)dialogWindow->DoModalSizedChars(parentView, widthChars, heightChars);  // the end code tells the answer
}

void LDrawnDialog::SetTitle(const char* title) {
  // The window exists only from RunModal on, so a title set earlier is lost; CreateControls is
  // early enough.
  if (dialogWindow) dialogWindow->SetTitle(title);
}
