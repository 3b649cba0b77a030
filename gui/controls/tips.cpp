// Control tooltips, bubble tips, floating tooltips and the message-box
// shortcuts of a window.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/os/key.h"
#include "gui/controls/controls.h"
#include "gui/paint/mouse_handler.h"
#include "gui/window/geometry.h"
#include "gui/window/message_box.h"
#include "gui/window/views.h"
#include "gui/window/window_manager.h"

namespace {

// A window takes tips while its handle is in place and it is not closing.
bool IsAlive(const LWindow& window) {
  // A handle without a parent widget counts as not alive, just like a missing handle or a closing
  // window.
  return window.GetHandle() && window.GetHandle()->parentWidget() && !window.IsClosing();
}

// The screen point in points of a pixel position.
QPoint ScreenPointOfPixel(int x, int y) {
  // The pixel is converted as a rectangle one pixel wide and high, of which only the origin is
  // kept. The casts cut toward zero, so 15.5 would become 15. The index is filled in by the call
  // and not used here.
  int index = -1;
  const LPointRect points = LPixelsToScreenRect({x, y, x + 1, y + 1}, &index);
  return QPoint(static_cast<int>(points.x), static_cast<int>(points.y));
}

// Without a handle the tip keeps the parent it had. Callers repeat this before setting text or
// showing, so the tip follows the handle's current top-level window.
void AttachToWindow(LCocoaTooltipImpl& tip, LWindow& window) {
  if (QWidget* native = window.GetHandle() ? window.GetHandle()->window() : nullptr) tip.setParentWindow(native);
}

// The shared holder of a window's own bubble tip: a child object of the
// handle, so the tip goes with the window's views.
class BubbleTipHolder : public QObject {
 public:
  // GetBubbleTip finds the holder again by this object name, so the two strings must stay equal.
  explicit BubbleTipHolder(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("movraBubbleTip")); }
  BubbleTip tip;
};

}  // namespace

// The first key entry for the command is appended in brackets, so "Save" becomes "Save (key
// text)". Null keys or a count of zero leave the text plain, and an unknown id changes nothing.
void LWindow::SetControlToolTip(int32_t id, const char* text, const LKeyToCommandMap* keys, int keyCount) {
  QWidget* view = LGetDlgItem(m_contentView, id);
  if (!view) return;
  std::string tip = text ? text : "";
  for (int i = 0; keys && i < keyCount; ++i) {
    if (keys[i].command != id) continue;
    char keyText[260];
    keys[i].key.GetText(keyText);
    tip = tip + " (" + keyText + ")";
    break;
  }
  // Text and shortcut together pass through this buffer, so the view gets at most 259 bytes plus
  // the terminator.
  char cut[260];
  LCopyUtf8(cut, sizeof cut, QString::fromUtf8(tip.c_str()));
  view->setToolTip(QString::fromUtf8(cut));
}

void LWindow::SetControlToolTips(const LControlToolTipEntry* entries, int count, const LKeyToCommandMap* keys,
                                 int keyCount) {
  for (int i = 0; i < count; ++i) SetControlToolTip(entries[i].id, entries[i].text, keys, keyCount);
}

// The view is turned into its tag and looked up again by id, so the tip lands on whichever control
// LGetDlgItem finds for that tag.
void LWindow::SetViewToolTip(LViewRef view, const char* text, const LKeyToCommandMap* keys, int keyCount) {
  if (view) SetControlToolTip(static_cast<int32_t>(LGetViewTag(view)), text, keys, keyCount);
}

// The reference is good only while the content view lives, because the holder is its child.
// Windows without a content view share the one static tip.
BubbleTip& LWindow::GetBubbleTip() {
  static BubbleTip detached;
  if (!m_contentView) return detached;
  // Only direct children are searched, so the holder of a view nested deeper is not taken for this
  // window's own.
  auto* holder = m_contentView->findChild<BubbleTipHolder*>(QStringLiteral("movraBubbleTip"), Qt::FindDirectChildrenOnly);
  if (!holder) holder = new BubbleTipHolder(m_contentView);
  return holder->tip;
}

// The control is forgotten too, so ShowBubbleTipAtControl does nothing until a new one is set. The
// tooltip object stays for reuse.
void LWindow::HideBubbleTip(BubbleTip& tip) {
  tip.control = nullptr;
  if (tip.tooltip) tip.tooltip->hide();
}

void LWindow::SetBubbleTipText(BubbleTip& tip, const char* text) {
  if (!IsAlive(*this)) return;
  if (!tip.tooltip) tip.tooltip = std::make_unique<LCocoaTooltipImpl>(QString(), true);
  AttachToWindow(*tip.tooltip, *this);
  tip.tooltip->setText(QString::fromUtf8(text ? text : ""));
}

// Both the tooltip and the control must be set beforehand. In a hidden window the call hides the
// tip and drops its control.
void LWindow::ShowBubbleTipAtControl(BubbleTip& tip) {
  if (!IsAlive(*this) || !tip.tooltip || !tip.control) return;
  AttachToWindow(*tip.tooltip, *this);
  if (!IsVisible()) {
    HideBubbleTip(tip);
    return;
  }
  tip.tooltip->moveToControl(tip.control);
  tip.tooltip->show();
}

void LWindow::ShowBubbleTip(BubbleTip& tip, int32_t id, const char* text) {
  if (!IsAlive(*this)) return;
  if (!tip.tooltip) tip.tooltip = std::make_unique<LCocoaTooltipImpl>(QString(), true);
  // Hiding comes before the lookup because it clears the control. An unknown id therefore ends
  // with a hidden tip and no control.
  HideBubbleTip(tip);
  tip.control = LGetDlgItem(m_contentView, id);
  if (!tip.control) return;
  SetBubbleTipText(tip, text);
  ShowBubbleTipAtControl(tip);
}

// The control only has to be non-null here, since the position comes from x and y. A title goes on
// its own first line, and an empty one adds no line break.
void LWindow::ShowBubbleTipAt(BubbleTip& tip, LViewRef control, const char* text, int x, int y, int ignored,
                              const char* title) {
  (void)ignored;
  if (!IsAlive(*this)) return;
  if (!tip.tooltip) tip.tooltip = std::make_unique<LCocoaTooltipImpl>(QString(), true);
  HideBubbleTip(tip);
  tip.control = control;
  if (!control) return;
  std::string combined = text ? text : "";
  if (title && title[0]) combined = std::string(title) + "\r\n" + combined;
  char cut[260];
  LCopyUtf8(cut, sizeof cut, QString::fromUtf8(combined.c_str()));
  SetBubbleTipText(tip, cut);
  ShowBubbleTipAtPixel(tip, x, y);
}

void LWindow::ShowBubbleTipAtPixel(BubbleTip& tip, int x, int y) {
  if (!tip.control) return;
  ShowToolTipAtPixel(tip, x, y);
}

// Unlike ShowBubbleTipAtPixel this needs no control, only a tooltip that SetBubbleTipText or a
// show method has already created.
void LWindow::ShowToolTipAtPixel(BubbleTip& tip, int x, int y) {
  if (!IsAlive(*this) || !tip.tooltip) return;
  AttachToWindow(*tip.tooltip, *this);
  if (!IsVisible()) {
    HideBubbleTip(tip);
    return;
  }
  tip.tooltip->moveToScreenPoint(ScreenPointOfPixel(x, y));
  tip.tooltip->show();
}

void LWindow::ShowToolTipAtPoint(const char* text, int x, int y) {
  BubbleTip& tip = GetBubbleTip();
  HideBubbleTip(tip);
  SetBubbleTipText(tip, text);
  // HideBubbleTip has just cleared the control, so ShowBubbleTipAtPixel would return at once.
  ShowToolTipAtPixel(tip, x, y);
}

void LWindow::SetToolTipText(LToolTip& tip, const char* text) {
  if (!IsAlive(*this)) return;
  // The false flag makes a plain tip, where the bubble tips pass true.
  if (!tip.cocoaTipImpl) tip.cocoaTipImpl = std::make_unique<LCocoaTooltipImpl>(QString(), false);
  AttachToWindow(*tip.cocoaTipImpl, *this);
  tip.cocoaTipImpl->setText(QString::fromUtf8(text ? text : ""));
}

void LWindow::ShowToolTipAtScreenPixel(LToolTip& tip, int x, int y) {
  if (!IsAlive(*this) || !tip.cocoaTipImpl) return;
  AttachToWindow(*tip.cocoaTipImpl, *this);
  if (!IsVisible()) {
    HideToolTip(tip);
    return;
  }
  tip.cocoaTipImpl->moveToScreenPoint(ScreenPointOfPixel(x, y));
  tip.cocoaTipImpl->show();
}

void LWindow::ShowToolTip(LToolTip& tip, int ignored, const char* text, int x, int y) {
  (void)ignored;
  // The text is set first because that call creates the tooltip, without which the next one
  // returns early.
  SetToolTipText(tip, text);
  ShowToolTipAtScreenPixel(tip, x, y);
}

void LWindow::ShowToolTipAtControlPoint(LToolTip& tip, int32_t id, const char* text, int x, int y) {
  (void)id;
  int screenX = 0, screenY = 0;
  GetScreenPosition(&screenX, &screenY);
  ShowToolTip(tip, 0, text, screenX + x, screenY + y);
}

void LWindow::HideToolTip(LToolTip& tip) {
  if (tip.cocoaTipImpl) tip.cocoaTipImpl->hide();
}

namespace {

// The message is the caption and the text the smaller print below it. LMessageBoxInfo takes these
// two in the opposite order.
void RunBox(LWindow& window, const char* message, const char* text, int64_t style) {
  LMessageBoxInfo info(window.GetHandle(), text, message);
  info.alertStyle = style;
  (void)LMessageBox(info);  // the button pressed is not reported
}

}  // namespace

// The public shortcuts take the text first, while RunBox takes the caption first, so the arguments
// swap places here.
void LWindow::MessageBoxCritical(const char* text, const char* caption) {
  RunBox(*this, caption, text, kLAlertCritical);
}
void LWindow::MessageBoxCriticalApp(const char* text) { RunBox(*this, "Movra", text, kLAlertCritical); }
void LWindow::MessageBoxWarning(const char* text, const char* caption) {
  RunBox(*this, caption, text, kLAlertWarning);
}
void LWindow::MessageBoxWarningApp(const char* text) { RunBox(*this, "Movra", text, kLAlertWarning); }
void LWindow::MessageBoxInfo(const char* text, const char* caption) {
  RunBox(*this, caption, text, kLAlertInformational);
}

// --- mouse capture ---

namespace {
// The result is null when there is no handle, when the handle is another kind of view, or when no
// handler is attached.
LMouseHandler* LContentMouseHandler(const LWindow& window) {
  auto* view = dynamic_cast<LCocoaViewBase*>(window.GetHandle());
  return view ? dynamic_cast<LMouseHandler*>(view->mouseHandler()) : nullptr;
}
}  // namespace

void LWindow::SetCapture() {
  if (HasCapture()) return;
  if (LMouseHandler* handler = LContentMouseHandler(*this)) LSetMouseCapture(handler, GetHandle());
}

bool LWindow::HasCapture() const {
  LMouseHandler* handler = LContentMouseHandler(*this);
  // The null check matters: with no handler and nobody holding the capture, comparing two nulls
  // would report a capture.
  return handler && LGetMouseCapture() == handler;
}
