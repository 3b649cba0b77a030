/*
 * Connects Qt widget events to the toolkit's handler interfaces. A view turns each Qt event into
 * an LKey, a device-pixel point or a drop call, hands it to the attached client, and accepts or
 * ignores the event by the answer, so that ignored ones travel on to the parent. Exact fractional
 * frames live in widget properties beside the rounded geometry. Mouse state is kept per view,
 * while the dragged view, the set of live views and the current key are shared by all views
 * without locks, so everything here belongs on the main thread.
 */
#include "gui/window/views.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPaintEvent>
#include <cctype>
#include <cmath>
#include <unordered_set>

#include "core/os/key_handler.h"
#include "gui/window/drag_drop.h"
#include "gui/window/geometry.h"
#include "gui/window/window.h"
#include "gui/window/window_background.h"
#include "gui/window/window_manager.h"
#include "platform/gui/qt_keys.h"

namespace {

// Allocated once and never freed, so a view destroyed during program exit can still remove itself.
std::unordered_set<const void*>& LiveViews() {
  static auto* views = new std::unordered_set<const void*>();
  return *views;
}

// Set by a move with a button down and cleared by the next press, by the release that ends the
// drag, or when that view is destroyed. Other views hold back enter and leave calls while it is
// set.
LCocoaViewBase* g_draggedView = nullptr;

// Rounds the edges, not the size, so neighbouring frames meet without a gap. With x = 10.4 and
// width = 20.3 the edges are 10 and 31, giving width 21, and a neighbour at 30.7 also starts at
// 31. A negative size becomes 0.
QRect RoundedFrame(const LPointRect& frame) {
  const int left = static_cast<int>(std::lround(frame.x));
  const int top = static_cast<int>(std::lround(frame.y));
  const int right = static_cast<int>(std::lround(frame.x + frame.width));
  const int bottom = static_cast<int>(std::lround(frame.y + frame.height));
  return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

}  // namespace

// The properties are written before setGeometry, because that call can run resizeEvent at once and
// the handlers there read the exact frame back.
void LSetViewFramePoints(LViewRef view, const LPointRect& frame) {
  if (!view) return;
  view->setProperty("movraFrameX", frame.x);
  view->setProperty("movraFrameY", frame.y);
  view->setProperty("movraFrameW", frame.width);
  view->setProperty("movraFrameH", frame.height);
  view->setGeometry(RoundedFrame(frame));
}

// If something else has moved or resized the widget, the stored frame no longer rounds to its
// geometry and the plain geometry is returned instead.
LPointRect LGetViewFramePoints(LViewRef view) {
  if (!view) return {};
  const QVariant x = view->property("movraFrameX");
  if (x.isValid()) {
    const QRect rounded =
        RoundedFrame({x.toDouble(), view->property("movraFrameY").toDouble(), view->property("movraFrameW").toDouble(),
                      view->property("movraFrameH").toDouble()});
    // The exact frame stands while the widget still has its rounded form.
    if (rounded == view->geometry()) {
      return {x.toDouble(), view->property("movraFrameY").toDouble(), view->property("movraFrameW").toDouble(),
              view->property("movraFrameH").toDouble()};
    }
  }
  const QRect g = view->geometry();
  return {static_cast<double>(g.x()), static_cast<double>(g.y()), static_cast<double>(g.width()),
          static_cast<double>(g.height())};
}

void LSetViewTag(LViewRef view, int64_t tag) {
  if (view) view->setProperty("movraTag", static_cast<qlonglong>(tag));
}

// An unset property is an invalid QVariant, which converts to 0.
int64_t LGetViewTag(LViewRef view) { return view ? view->property("movraTag").toLongLong() : 0; }

// The search starts at the view itself, so a content view answers with its own handle. Null comes
// back for a null view or one outside any toolkit window.
LWindowHandle LGetContentViewOf(LViewRef view) {
  for (QWidget* v = view; v; v = v->parentWidget()) {
    if (LWindowFromHandle(v)) return v;
  }
  return nullptr;
}

// --- view base ---

LCocoaViewBase::LCocoaViewBase(const LPointRect& frame, LWindow* window, QWidget* parent)
    : QWidget(parent), m_window(window) {
  LiveViews().insert(this);
  LSetViewFramePoints(this, frame);
  setFocusPolicy(Qt::NoFocus);  // toolkit views are skipped by Tab
}

LCocoaViewBase::~LCocoaViewBase() {
  LiveViews().erase(this);
  if (g_draggedView == this) g_draggedView = nullptr;
}

// The pointer is only looked up, never dereferenced, so a stale one may be passed. If a new view
// has taken the same address, the answer is true.
bool LCocoaViewBase::IsLiveView(const void* view) { return view && LiveViews().count(view) != 0; }

LCocoaViewBase* LCocoaViewBase::draggedView() { return g_draggedView; }

LKey& LCocoaViewBase::CurrentKey() { return LKeyGetCurrentKey(); }

// To change handlers, pass null first and then the new one; a different handler given while one is
// set is ignored.
void LCocoaViewBase::setKeyHandler(LKeyHandler* handler) {
  // A second handler never replaces the first without the first leaving.
  if (handler == m_keyHandler || handler == nullptr || m_keyHandler == nullptr) {
    m_keyHandler = handler;
    // Key events need focus, so a view that refused it now takes it on a click. A policy chosen
    // elsewhere is kept, and removing the handler does not restore NoFocus.
    if (handler && focusPolicy() == Qt::NoFocus) setFocusPolicy(Qt::ClickFocus);
  }
}

void LCocoaViewBase::setDropTarget(LDropTarget* target) {
  m_dropTarget = target;
  // Target and handler share Qt's one accept flag, so removing one must not turn drops off while
  // the other is set.
  setAcceptDrops(m_dropTarget || m_dragDropHandler);
}

void LCocoaViewBase::setDragDropHandler(LDragDropHandler* handler) {
  m_dragDropHandler = handler;
  setAcceptDrops(m_dropTarget || m_dragDropHandler);
}

// Tries the virtual key first, taken from the top byte of the code or looked up from its
// character, and translates it with Shift and Caps Lock. If there is no virtual key or no
// translation, the character in the low 16 bits is used.
uint32_t LCocoaViewBase::CharacterOfKey(const LKey& key) {
  const uint32_t c = key.code;
  int virtualKey = -1;
  if (c > 0xFFFFFF) {
    virtualKey = static_cast<int>(c >> 24);
  } else if ((c & 0xFFFF) == 'A' || LKeyCharToVirtualKey(c & 0xFFFF) != 0) {
    // 'A' is tested by itself because its virtual key is 0, the same value that the lookup result
    // is tested against for "none".
    virtualKey = (c & 0xFFFF) == 'A' ? 0 : LKeyCharToVirtualKey(c & 0xFFFF);
  }
  if (virtualKey >= 0) {
    uint32_t modifiers = 0;
    if (key.shifted || (c & kLKeyShift)) modifiers |= kLKeyTranslateShift;
    if (key.capsLock) modifiers |= kLKeyTranslateCapsLock;
    const uint16_t translated = LKeyTranslateVirtualKey(static_cast<uint16_t>(virtualKey), modifiers);
    if (translated != 0) return translated;
  }
  const uint32_t character = c & 0xFFFF;
  if (key.capsLock || key.shifted) return character;
  // Without Shift or Caps Lock an ASCII capital is lowered: 'B' (66) becomes 'b' (98). The 0x80
  // limit keeps the argument within the range tolower accepts.
  return character < 0x80 ? static_cast<uint32_t>(std::tolower(static_cast<int>(character))) : character;
}

// Offers the key itself first and its character only if the key was not consumed. Command
// combinations stop before the character step, so a shortcut does not type text.
bool LCocoaViewBase::handleKeyDown(const LKey& key, bool autoRepeat) {
  if (!m_keyHandler || !isToolkitEnabled()) return false;
  // Stored before the handler runs, so code called from it can read the key through CurrentKey.
  CurrentKey() = key;
  if (autoRepeat ? m_keyHandler->OnKeyRepeat(key) : m_keyHandler->OnKeyDown(key)) return true;
  if (key.code & kLKeyCommand) return false;
  const uint32_t character = CharacterOfKey(key);
  return character != 0 && m_keyHandler->OnCharacter(character & 0xFF);
}

bool LCocoaViewBase::handleKeyUp(const LKey& key, bool autoRepeat) {
  if (!m_keyHandler || !isToolkitEnabled()) return false;
  // Clears the key part but keeps the modifiers that are still held. A release carrying nothing
  // but modifier bits leaves the state alone.
  if (key.code & ~kLKeyModifierMask) CurrentKey().code &= kLKeyModifierMask;
  // The X server repeats a held key as release and press pairs: the press
  // goes to OnKeyRepeat, the release to nobody, so a held key ends with one
  // OnKeyUp.
  if (autoRepeat) return false;
  LKey released = key;
  released.code &= ~uint32_t(kLKeyModifierMask);
  return m_keyHandler->OnKeyUp(released);
}

// The old bits are read before the shared state is overwritten, and the state is complete before
// the handler is called. If Shift and Option change together, the loop order reports Shift only.
// Without a change the answer is false.
bool LCocoaViewBase::handleFlagsChanged(uint32_t newModifiers) {
  if (!m_keyHandler || !isToolkitEnabled()) return false;
  const uint32_t old = CurrentKey().code & kLKeyModifierMask;
  CurrentKey().code = (CurrentKey().code & ~kLKeyModifierMask) | (newModifiers & kLKeyModifierMask);
  for (uint32_t bit : {kLKeyCommand, kLKeyShift, kLKeyOption, kLKeyControl}) {
    if ((old & bit) == (newModifiers & bit)) continue;
    LKey key;
    key.code = bit;
    return (newModifiers & bit) ? m_keyHandler->OnKeyDown(key) : m_keyHandler->OnKeyUp(key);
  }
  return false;
}

namespace {

// The modifier bit of a modifier key's Qt key; 0 for other keys.
uint32_t ModifierOfQtKey(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Control:
      return kLKeyCommand;
    case Qt::Key_Shift:
      return kLKeyShift;
    case Qt::Key_Alt:
      return kLKeyOption;
    case Qt::Key_Meta:
      return kLKeyControl;
    default:
      return 0;
  }
}

}  // namespace

void LCocoaViewBase::keyPressEvent(QKeyEvent* event) {
  // A modifier key is a modifier change: the state with its bit (whether
  // the event's own state holds it yet differs between window systems).
  if (const uint32_t modifier = ModifierOfQtKey(event->key())) {
    // A consumed event needs no accept() here, since Qt delivers key events already accepted.
    if (handleFlagsChanged(LKeyModifiersFromQt(event->modifiers()) | modifier)) return;
    event->ignore();
    return;
  }
  if (handleKeyDown(LKeyFromQtKeyEvent(*event), event->isAutoRepeat())) {
    event->accept();
    return;
  }
  // Unconsumed keys go on to the window.
  event->ignore();
}

void LCocoaViewBase::keyReleaseEvent(QKeyEvent* event) {
  // And going up, the state without it.
  if (const uint32_t modifier = ModifierOfQtKey(event->key())) {
    // An auto-repeat release is skipped, because the modifier is still held and clearing its bit
    // would report it as released.
    if (!event->isAutoRepeat() && handleFlagsChanged(LKeyModifiersFromQt(event->modifiers()) & ~modifier)) return;
    event->ignore();
    return;
  }
  if (handleKeyUp(LKeyFromQtKeyEvent(*event), event->isAutoRepeat())) {
    event->accept();
    return;
  }
  event->ignore();
}

void LCocoaViewBase::setMouseHandler(LViewMouseClient* handler) {
  if (handler == m_mouseHandler) return;
  m_mouseHandler = handler;
  // Without tracking Qt sends moves only while a button is down, and hovering would go unnoticed.
  setMouseTracking(handler != nullptr);
  if (handler && underMouse()) {
    // The pointer is already over the view: as if it had just entered.
    m_mouseIn = true;
    if (isToolkitEnabled()) handler->HandleMouseEnter();
  }
}

// Fractions are cut off, not rounded: at scale 2 a position of 10.75 gives 21.5 and so pixel 21.
LPixelPoint LCocoaViewBase::PixelPoint(const QPointF& position) const {
  const double scale = LGetBackingScaleForView(const_cast<LCocoaViewBase*>(this));
  return {static_cast<int32_t>(position.x() * scale), static_cast<int32_t>(position.y() * scale)};
}

// Only a direct child of the modal toolkit window passes; a window further down the chain is
// blocked. For a modal widget that is not an LCocoaWindowImpl, modalWindow stays null and every
// other window is blocked.
bool LCocoaViewBase::BlockedByModalWindow() const {
  // While another window runs modally, only the windows it owns see moves.
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || modal == window()) return false;
  auto* native = dynamic_cast<LCocoaWindowImpl*>(modal);
  LWindow* modalWindow = native ? LWindowFromHandle(native->contentView()) : nullptr;
  LWindow* own = m_window;
  return !(own && modalWindow && own->GetParentWindow() == modalWindow);
}

void LCocoaViewBase::Press(QMouseEvent* event, int clickCount) {
  g_draggedView = nullptr;
  const uint32_t modifiers = LKeyModifiersFromQt(event->modifiers());
  if (Handled()) {
    // Set before the handler answers and kept even if it declines, so the later moves and release
    // still reach it.
    m_mouseDown = true;
    const LPixelPoint point = PixelPoint(event->position());
    const bool consumed = event->button() == Qt::RightButton
                              ? m_mouseHandler->HandleRightMouseDown(point, modifiers)
                              : m_mouseHandler->HandleMouseDown(point, clickCount, modifiers);
    if (consumed) {
      event->accept();
      return;
    }
  }
  event->ignore();
}

void LCocoaViewBase::mousePressEvent(QMouseEvent* event) {
  // A press in a toolkit view ends text editing in its window (not for the
  // right button).
  if (event->button() != Qt::RightButton) {
    if (QWidget* focus = QApplication::focusWidget()) {
      // Done before Press, so the line edit has already lost focus when the mouse handler sees the
      // click.
      if (focus->window() == window() && focus != this && focus->inherits("QLineEdit")) focus->clearFocus();
    }
  }
  Press(event, 1);
}

// Qt sends the second press of a double click as this event instead of a press, so the count is 2
// and the handler gets no second single press.
void LCocoaViewBase::mouseDoubleClickEvent(QMouseEvent* event) { Press(event, 2); }

void LCocoaViewBase::mouseReleaseEvent(QMouseEvent* event) {
  // A release counts only after a press this view recorded, so one that began elsewhere goes on to
  // the parent.
  if (!m_mouseDown || !Handled()) {
    event->ignore();
    return;
  }
  m_mouseDown = false;
  const uint32_t modifiers = LKeyModifiersFromQt(event->modifiers());
  const LPixelPoint point = PixelPoint(event->position());
  const bool consumed = event->button() == Qt::RightButton ? m_mouseHandler->HandleRightMouseUp(point, modifiers)
                                                           : m_mouseHandler->HandleMouseUp(point, modifiers);
  if (m_mouseDragging) {
    m_mouseDragging = false;
    g_draggedView = nullptr;
    // The leave held back during the drag is delivered now.
    m_mouseIn = rect().contains(event->position().toPoint());
    if (!m_mouseIn) m_mouseHandler->HandleMouseLeave();
  }
  if (consumed) {
    event->accept();
  } else {
    event->ignore();
  }
}

void LCocoaViewBase::mouseMoveEvent(QMouseEvent* event) {
  const uint32_t modifiers = LKeyModifiersFromQt(event->modifiers());
  // Only the left and right buttons make a drag; a move with just the middle button down is
  // treated as hovering.
  if (event->buttons() & (Qt::LeftButton | Qt::RightButton)) {
    if (!m_mouseDown || !Handled()) {
      event->ignore();
      return;
    }
    m_mouseDragging = true;
    g_draggedView = this;
    // A view without its own drag source lets the nearest content view above it that has one stand
    // as the dragged view.
    if (!m_dragSource) {
      for (QWidget* v = parentWidget(); v; v = v->parentWidget()) {
        auto* content = dynamic_cast<LCocoaWindowContentView*>(v);
        if (content && content->dragSource()) {
          g_draggedView = content;
          break;
        }
      }
    }
    if (m_mouseHandler->HandleMouseMove(PixelPoint(event->position()), modifiers)) {
      event->accept();
    } else {
      event->ignore();
    }
    return;
  }
  if (!m_window || !m_window->IsWindow() || BlockedByModalWindow() || !Handled()) {
    event->ignore();
    return;
  }
  if (m_mouseHandler->HandleMouseMove(PixelPoint(event->position()), modifiers)) {
    event->accept();
  } else {
    event->ignore();
  }
}

void LCocoaViewBase::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  if (BlockedByModalWindow() || !Handled()) return;
  // Recorded even when another view is being dragged, so isMouseIn stays right although the
  // handler is not told.
  m_mouseIn = true;
  if (g_draggedView && g_draggedView != this) return;
  m_mouseHandler->HandleMouseEnter();
}

void LCocoaViewBase::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (BlockedByModalWindow() || !Handled()) return;
  m_mouseIn = false;
  if (g_draggedView && g_draggedView != this) return;
  if (m_mouseDragging) return;  // held back until the release
  m_mouseHandler->HandleMouseLeave();
}

void LCocoaViewBase::wheelEvent(QWheelEvent* event) {
  if (!Handled()) {
    event->ignore();
    return;
  }
  // Qt counts 120 units for one notch of a usual wheel, so a notch gives 1.0 and a half step of 60
  // gives 0.5.
  const QPointF delta = QPointF(event->angleDelta()) / 120.0;
  if (!m_mouseHandler->HandleScrollWheel(delta.x(), delta.y(), LKeyModifiersFromQt(event->modifiers()))) {
    event->ignore();
    return;
  }
  // Inside a scroll view the scroll view scrolls too.
  QWidget* holder = parentWidget() ? parentWidget()->parentWidget() : nullptr;
  // The scroll view is the grandparent, as its viewport lies between. Ignoring the event lets Qt
  // pass it up even though the handler consumed it.
  if (holder && holder->property("movraScrollView").toBool()) {
    event->ignore();
  } else {
    event->accept();
  }
}

void LCocoaViewBase::dragEnterEvent(QDragEnterEvent* event) {
  const QPointF pos = event->position();
  // The source is null for a drag from another application, and such a drag is taken only by a
  // target for files. The decision is kept for the move, leave and drop events that follow.
  m_dropTaken = m_dropTarget && (event->source() != nullptr || m_dropTarget->GetType() == kLClipboardFormatFiles);
  int answer = 0;
  if (m_dropTaken) {
    answer = m_dropTarget->DragEntered(*event->mimeData(), pos.x(), pos.y(), this);
  } else if (m_dragDropHandler) {
    answer = 1;
  }
  if (answer) {
    // Copy is forced whatever the source proposes, so a source does not remove its data as after a
    // move.
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void LCocoaViewBase::dragMoveEvent(QDragMoveEvent* event) {
  if (m_dropTaken) {
    // The target is told of the position but has no say here; once entered and accepted, the drag
    // stays accepted.
    m_dropTarget->DragUpdated(event->position().x(), event->position().y(), this);
  } else if (!m_dragDropHandler) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void LCocoaViewBase::dragLeaveEvent(QDragLeaveEvent* event) {
  if (m_dropTaken) m_dropTarget->DragExited();
  m_dropTaken = false;
  event->accept();
}

void LCocoaViewBase::dropEvent(QDropEvent* event) {
  bool done = false;
  if (m_dropTaken) {
    done = m_dropTarget->PerformDrop(*event->mimeData(), event->position().x(), event->position().y(), this);
    // Runs whether or not the drop succeeded, so the target starts clean for the next drag.
    m_dropTarget->Reset();
  } else if (m_dragDropHandler) {
    m_dragDropHandler->OnDragDrop(*event->mimeData(), this);
    done = true;
  }
  m_dropTaken = false;
  if (done) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

// --- content view ---

LCocoaWindowContentView::LCocoaWindowContentView(const LPointRect& frame, LWindow* window, QWidget* parent)
    : LCocoaViewBase(frame, window, parent) {
  // Qt no longer clears the area before painting, so paintEvent has to cover the whole exposed
  // rectangle.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
}

void LCocoaWindowContentView::setToolkitEnabled(bool enabled) {
  // Needed for correctness, not just speed: a second disable would find all children disabled,
  // list them as such, and the next enable would then skip them all.
  if (enabled == m_enabled) return;
  m_enabled = enabled;
  const QObjectList children = this->children();
  if (!enabled) {
    m_disabledChildren.clear();
    for (QObject* child : children) {
      auto* widget = qobject_cast<QWidget*>(child);
      if (!widget) continue;
      if (widget->isEnabled()) {
        widget->setEnabled(false);
      } else {
        // Remembers children that were already disabled, so enabling leaves them so. The pointers
        // are only compared with current children, never followed, so a child deleted meanwhile
        // does no harm.
        m_disabledChildren.push_back(widget);
      }
    }
  } else {
    for (QObject* child : children) {
      auto* widget = qobject_cast<QWidget*>(child);
      if (widget &&
          std::find(m_disabledChildren.begin(), m_disabledChildren.end(), widget) == m_disabledChildren.end()) {
        widget->setEnabled(true);
      }
    }
    m_disabledChildren.clear();
  }
  update();
}

// An embedded content view is enabled only if its parent view is too, and the question climbs
// through nested ones. With a parent that is no toolkit view, its own flag decides.
bool LCocoaWindowContentView::isToolkitEnabled() const {
  if (m_isParentEmbeddedWindow) {
    if (auto* parent = dynamic_cast<LCocoaViewBase*>(parentWidget())) return m_enabled && parent->isToolkitEnabled();
  }
  return m_enabled;
}

void LCocoaWindowContentView::setHasDarkBackground(bool dark) {
  m_hasDarkBackground = dark;
  update();
}

void LCocoaWindowContentView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // A registered background takes over the painting, and the dark flag then has no effect.
  if (LWindowBackground* background = LGetWindowBackground(this)) {
    background->Paint(this, painter, event->rect());
    return;
  }
  const QColor colour = m_hasDarkBackground ? QColor(75, 75, 75) : palette().color(QPalette::Window);
  painter.fillRect(event->rect(), colour);
}

void LCocoaWindowContentView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!property("movraFrameX").isValid() || LGetViewFramePoints(this).width != width()) {
    LSetViewFramePoints(this, {static_cast<double>(x()), static_cast<double>(y()), static_cast<double>(width()),
                               static_cast<double>(height())});
  }
}

// --- painted-control host ---

LCocoaPaintControlImpl::LCocoaPaintControlImpl(const LPointRect& frame, int64_t controlId, LWindow* window,
                                               QWidget* parent)
    : LCocoaViewBase(frame, window, parent) {
  LSetViewTag(this, controlId);
}

// The control is not owned; just the pointer is dropped.
LCocoaPaintControlImpl::~LCocoaPaintControlImpl() { m_paintControl = nullptr; }

void LCocoaPaintControlImpl::setPaintControl(LPaintControlClient* control) {
  m_paintControl = control;
  // Forgetting the old size makes the update below report to the new control even if the view's
  // size has not changed.
  m_pixelWidth = 0;
  m_pixelHeight = 0;
  if (control) {
    setFocusPolicy(Qt::ClickFocus);
    updatePaintControlSize();
  }
}

void LCocoaPaintControlImpl::updatePaintControlSize() {
  if (!m_window || !m_paintControl) return;
  // Inside a scroll view the scroll view's frame is the measure.
  LPointRect frame = LGetViewFramePoints(this);
  if (QWidget* holder = parentWidget() ? parentWidget()->parentWidget() : nullptr) {
    if (holder->property("movraScrollView").toBool()) frame = LGetViewFramePoints(holder);
  }
  const double scale = LGetBackingScaleForView(m_window->GetHandle());
  // Adding 0.5 before the cast rounds to the nearest pixel: 100.5 points at scale 1.5 is 150.75,
  // which becomes 151.
  const int width = static_cast<int>(frame.width * scale + 0.5);
  const int height = static_cast<int>(frame.height * scale + 0.5);
  if (width != m_pixelWidth || height != m_pixelHeight) {
    // Stored before the call, so an update triggered from inside OnHostSize finds the size
    // unchanged and does not recurse.
    m_pixelWidth = width;
    m_pixelHeight = height;
    m_paintControl->OnHostSize(width, height);
  }
}

// Replaces the base path: the key handler and CurrentKey are not involved. A repeat ends at
// OnHostKeyRepeat and gives no character, even when it is not consumed.
bool LCocoaPaintControlImpl::handleKeyDown(const LKey& key, bool autoRepeat) {
  if (!m_paintControl) return false;
  if (autoRepeat) return m_paintControl->OnHostKeyRepeat(key);
  if (m_paintControl->OnHostKeyDown(key)) return true;
  if (key.code & kLKeyCommand) return false;
  const uint32_t character = CharacterOfKey(key);
  // Characters above one byte are refused. Those from 128 to 255 arrive negative through int8_t:
  // 233 becomes -23.
  if (character > 255) return false;
  return m_paintControl->OnHostChar(static_cast<int8_t>(character));
}

bool LCocoaPaintControlImpl::handleKeyUp(const LKey& key, bool autoRepeat) {
  // As in the key-handler path: the release of a repeat goes to nobody.
  return m_paintControl && !autoRepeat && m_paintControl->OnHostKeyUp(key);
}

void LCocoaPaintControlImpl::paintEvent(QPaintEvent* event) {
  // Nothing is painted before the window's first show has finished.
  if (!m_window || !m_window->IsWindow() || !m_window->IsReady()) return;
  QPainter painter(this);
  // For an opaque widget Qt leaves the old pixels in place, so the background is filled here
  // before the control paints.
  if (testAttribute(Qt::WA_OpaquePaintEvent)) {
    painter.fillRect(rect(), m_window->UsesDarkTheme() ? QColor(75, 75, 75) : palette().color(QPalette::Window));
  }
  if (!m_paintControl) return;
  const double scale = LGetBackingScaleForView(m_window->GetHandle());
  painter.scale(1 / scale, 1 / scale);
  const QRect dirty = event->rect();
  // Grows outward so no touched pixel is missed: left and top are cut down, right and bottom
  // rounded up. QRect::right() is the last column inside, hence the + 1. At scale 1.5, columns 1
  // to 3 give 1 and 6.
  LPixelRect pixels{static_cast<int32_t>(dirty.left() * scale), static_cast<int32_t>(dirty.top() * scale),
                    static_cast<int32_t>(std::ceil((dirty.right() + 1) * scale)),
                    static_cast<int32_t>(std::ceil((dirty.bottom() + 1) * scale))};
  m_paintControl->OnHostPaint(painter, pixels);
}

void LCocoaPaintControlImpl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  updatePaintControlSize();
}

void LCocoaPaintControlImpl::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (m_paintControl) m_paintControl->OnHostVisibilityChanged(true);
}

void LCocoaPaintControlImpl::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (m_paintControl) m_paintControl->OnHostVisibilityChanged(false);
}

void LCocoaPaintControlImpl::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // Qt can also move focus while a window is going away, so the control hears of it only while the
  // window still exists.
  if (m_paintControl && m_window && m_window->IsWindow()) m_paintControl->OnHostSetFocus();
}

void LCocoaPaintControlImpl::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  if (m_paintControl && m_window && m_window->IsWindow()) m_paintControl->OnHostKillFocus();
}
