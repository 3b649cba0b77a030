#include "gui/window/window_manager.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "core/os/key_table.h"
#include "core/threads/main_queue.h"
#include "gui/window/command.h"
#include "gui/window/geometry.h"
#include "gui/window/views.h"
#include "gui/window/window.h"
#include "platform/gui/qt_keys.h"
#include "platform/sys/x11/x11.h"

// --- native window ---

namespace {

// A connection of the window code's own to the X server, for what the
// toolkit does not tell (null on other platforms).
LX11Connection* ServerConnection() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  static LX11Connection* connection = LX11Open(nullptr);
  return connection;
}

}  // namespace

LCocoaWindowImpl::LCocoaWindowImpl(bool panel, uint32_t style) : QWidget(nullptr), m_panel(panel), m_style(style) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  ApplyFlags();
  // The native handle exists from the start, so that child windows can be
  // attached and the screen followed before the first show.
  winId();
  WatchHandle();
  if (QWindow* handle = windowHandle()) {
    m_lastScale = handle->devicePixelRatio();
    QObject::connect(handle, &QWindow::screenChanged, this, [this](QScreen*) {
      const double scale = windowHandle() ? windowHandle()->devicePixelRatio() : 1.0;
      const double old = m_lastScale;
      m_lastScale = scale;
      if (m_manager) m_manager->windowDidChangeBackingProperties(old, scale);
    });
  }
}

LCocoaWindowImpl::~LCocoaWindowImpl() {
  if (m_parentWindow) m_parentWindow->removeChildWindow(this);
  for (LCocoaWindowImpl* child : std::vector<LCocoaWindowImpl*>(m_children)) removeChildWindow(child);
}

void LCocoaWindowImpl::ApplyFlags() {
  const bool wasVisible = isVisible();
  // A dialog type, so that the toolkit tells the window system whom a
  // transient window belongs to.
  Qt::WindowFlags flags = m_panel ? Qt::Tool : m_transient ? Qt::Dialog : Qt::Window;
  if (m_style & kLWindowStyleTitled) {
    flags |= Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowMinimizeButtonHint;
    if (m_style & kLWindowStyleClosable) flags |= Qt::WindowCloseButtonHint;
    if (m_style & kLWindowStyleResizable) flags |= Qt::WindowMaximizeButtonHint;
  } else {
    flags |= Qt::FramelessWindowHint;
  }
  if (m_level > kLWindowLevelNormal) flags |= Qt::WindowStaysOnTopHint;
  // Compared with what was asked for last: the toolkit adds bits of its own
  // (the system menu of a titled window), so its flags never match these.
  // Setting the same flags again would unmap and map the window, and a
  // window manager that sees both at once may let the window go unmapped.
  if (m_flagsApplied && flags == m_appliedFlags) return;
  m_appliedFlags = flags;
  m_flagsApplied = true;
  setWindowFlags(flags);
  // The toolkit may have made a new native window for the new flags.
  WatchHandle();
  // Changing the flags hides the window; the toolkit's state says visible.
  if (wasVisible) show();
}

void LCocoaWindowImpl::WatchHandle() {
  if (QWindow* handle = windowHandle()) handle->installEventFilter(this);
}

bool LCocoaWindowImpl::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Expose && m_cornerPending && watched == windowHandle() && windowHandle()->isExposed() &&
      !isMinimized()) {
    // The first time on screen: the window manager's frame exists and its
    // size is known, so the frame's corner goes where it was asked to be.
    // (A window minimised before it came up is moved when restored: a move
    // now would bring it back.)
    m_cornerPending = false;
    if (windowSystemFrame().topLeft() != m_pendingCorner) moveFrameTo(m_pendingCorner);
  }
  if (event->type() == QEvent::Expose && m_placeOnScreen && watched == windowHandle() && windowHandle()->isExposed() &&
      !isMinimized()) {
    m_placeOnScreen = false;
    // The window manager may frame and move the window a little later
    // (the frame's size comes after the first exposure): for a moment each
    // move is checked as well.
    m_settlingSince.start();
    keepOnScreen();
  }
  return QWidget::eventFilter(watched, event);
}

QRect LCocoaWindowImpl::windowSystemFrame() const {
  QWindow* handle = windowHandle();
  return handle ? handle->frameGeometry() : frameGeometry();
}

void LCocoaWindowImpl::moveFrameTo(const QPoint& corner) {
  const QPoint client = corner + (geometry().topLeft() - windowSystemFrame().topLeft());
  if (client != geometry().topLeft()) setGeometry(QRect(client, size()));
}

bool LCocoaWindowImpl::isPlacedOnServer() const {
  LX11Connection* server = ServerConnection();
  QWindow* handle = windowHandle();
  if (!server || !handle) return true;
  LX11WindowFrame now;
  // The native window's own id: the widget's may still name an earlier
  // native window of it (one made before its flags changed), which the
  // server no longer has.
  if (!LX11GetWindowFrame(server, uint32_t(handle->winId()), &now)) return false;
  // On the way to or from its icon the frame is smaller than the window
  // inside it.
  const QRect outer(now.x, now.y, now.width, now.height);
  const QRect inner(now.windowX, now.windowY, now.windowWidth, now.windowHeight);
  if (now.framed && !outer.contains(inner)) return false;
  // The server counts device pixels from the screen's corner.
  const QScreen* where = handle->screen();
  const QPoint origin = where ? where->geometry().topLeft() : QPoint();
  const QPoint corner = origin + (inner.topLeft() - origin) / handle->devicePixelRatio();
  return corner == geometry().topLeft() && corner == handle->geometry().topLeft();
}

void LCocoaWindowImpl::keepOnScreen() {
  // Framed windows only: a borderless one (a selection over the desktop, a
  // floating bar) may span screens or sit at an edge on purpose.
  if (!isVisible() || isMinimized() || isMaximized() || isFullScreen() || m_leavingZoom || windowHandle() == nullptr ||
      (windowFlags() & Qt::FramelessWindowHint)) {
    return;
  }
  // Qt's offscreen platform (tests without a display) has a fixed 800 x 800
  // stand-in screen that nobody looks at: windows there keep the size and
  // place they were given.
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) return;
  const QRect frame = windowSystemFrame();
  const bool placed = isPlacedOnServer();
  // Not framed yet (the decoration's size comes after the first exposure),
  // or not yet where the toolkit has it (on its way to or from its icon, or
  // moved by a request the window manager has not carried out): looked at
  // again a moment later, for a while. Nothing is fitted to a passing place.
  if (!placed || frame == geometry()) {
    if (!m_placingSince.isValid()) m_placingSince.start();
    if (m_placingSince.elapsed() < 2000) {
      if (!m_placeCheckQueued) {
        m_placeCheckQueued = true;
        QTimer::singleShot(50, this, [this] {
          m_placeCheckQueued = false;
          keepOnScreen();
        });
      }
      return;
    }
    m_placingSince.invalidate();
    // A window nothing frames (no window manager) is fitted as it is.
    if (!placed) return;
  }
  m_placingSince.invalidate();
  QScreen* where = QGuiApplication::screenAt(frame.center());
  if (!where) where = screen();
  if (!where) return;
  const QRect available = where->availableGeometry();
  if (available.contains(frame)) return;
  // The decoration around the client area keeps its size.
  const QSize decoration = frame.size() - size();
  const QSize most = (available.size() - decoration).expandedTo(minimumSize());
  const QSize fitted = size().boundedTo(most);
  if (fitted != size()) resize(fitted);
  const QSize outer = fitted + decoration;
  const int x = std::max(available.left(), std::min(frame.left(), available.left() + available.width() - outer.width()));
  const int y = std::max(available.top(), std::min(frame.top(), available.top() + available.height() - outer.height()));
  if (QPoint(x, y) != frame.topLeft()) moveFrameTo(QPoint(x, y));
}

void LCocoaWindowImpl::setStyleMask(uint32_t style) {
  m_style = style;
  ApplyFlags();
}

void LCocoaWindowImpl::setToolkitEnabled(bool enabled) {
  m_enabled = enabled;
  // A disabled window takes no input.
  if (m_contentView) m_contentView->setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
}

void LCocoaWindowImpl::setLevel(int level) {
  m_level = level;
  ApplyFlags();
}

void LCocoaWindowImpl::setFloatingPanel(bool floating) {
  m_floating = floating;
  if (floating && m_level < kLWindowLevelFloating) setLevel(kLWindowLevelFloating);
  if (!floating && m_level == kLWindowLevelFloating) setLevel(kLWindowLevelNormal);
}

void LCocoaWindowImpl::setAutoCloseOnFocusLost(bool flag) {
  if (flag == m_autoCloseOnFocusLost) return;
  m_autoCloseOnFocusLost = flag;
  if (flag) {
    m_nonAutoCloseLevel = m_level;
    setLevel(kLWindowLevelPopUpMenu);
  } else {
    if (m_nonAutoCloseLevel < 1) m_nonAutoCloseLevel = kLWindowLevelFloating;
    setLevel(m_nonAutoCloseLevel);
  }
}

bool LCocoaWindowImpl::canBecomeKeyWindow() const {
  if (m_alwaysKey) return true;
  if (m_panel && !(m_style & (kLWindowStyleTitled | kLWindowStyleResizable))) return m_enabled;
  return m_enabled;
}

void LCocoaWindowImpl::setContentView(QWidget* view) {
  m_contentView = view;
  if (view) LSetViewFramePoints(view, {0, 0, static_cast<double>(width()), static_cast<double>(height())});
}

void LCocoaWindowImpl::setTransientFor(LCocoaWindowImpl* owner) {
  m_transient = owner != nullptr && owner != this;
  ApplyFlags();
  if (windowHandle()) windowHandle()->setTransientParent(m_transient ? owner->windowHandle() : nullptr);
}

void LCocoaWindowImpl::addChildWindow(LCocoaWindowImpl* child) {
  if (!child || child == this || child->m_parentWindow == this) return;
  if (child->m_parentWindow) child->m_parentWindow->removeChildWindow(child);
  child->m_parentWindow = this;
  m_children.push_back(child);
  // Ordered above the parent by the window system.
  if (child->windowHandle() && windowHandle()) child->windowHandle()->setTransientParent(windowHandle());
  if (child->isVisible()) child->raise();
}

void LCocoaWindowImpl::removeChildWindow(LCocoaWindowImpl* child) {
  auto found = std::find(m_children.begin(), m_children.end(), child);
  if (found == m_children.end()) return;
  m_children.erase(found);
  child->m_parentWindow = nullptr;
  if (child->windowHandle()) child->windowHandle()->setTransientParent(nullptr);
}

void LCocoaWindowImpl::setFrameRect(const QRect& frame) {
  // The rectangle is the frame's. A hidden window gets its frame from the
  // window manager only when mapped: the frame's corner is put there then
  // (without that each hide and show would move the window down by the
  // title bar's height).
  m_cornerPending = !isVisible() && !isMaximized() && !isFullScreen();
  m_pendingCorner = frame.topLeft();
  setGeometry(frame);
  // A hidden window gets its resize event only when shown: the content
  // view follows now.
  if (m_contentView && m_contentView->size() != frame.size()) {
    LSetViewFramePoints(m_contentView, {0, 0, static_cast<double>(frame.width()), static_cast<double>(frame.height())});
  }
  m_lastPos = pos();
  m_havePos = true;
}

LCocoaPanelImpl::LCocoaPanelImpl(uint32_t style) : LCocoaWindowImpl(true, style) {}

LCocoaPanelImpl::~LCocoaPanelImpl() { QObject::disconnect(m_observer); }

void LCocoaPanelImpl::setFloatingPanel(bool floating) {
  LCocoaWindowImpl::setFloatingPanel(floating);
  QObject::disconnect(m_observer);
  m_observer = {};
  if (floating) {
    m_observer = QObject::connect(
        qApp, &QGuiApplication::applicationStateChanged, this,
        [this](Qt::ApplicationState state) { ApplicationStateChanged(state == Qt::ApplicationActive); });
  }
}

void LCocoaPanelImpl::ApplicationStateChanged(bool active) {
  if (windowState() & Qt::WindowFullScreen) return;
  if (!active) {
    // A visible panel stops floating but stays above the other windows.
    m_wasVisible = isVisible();
    if (m_wasVisible) {
      LCocoaWindowImpl::setFloatingPanel(false);
      raise();
    }
  } else if (m_wasVisible) {
    LCocoaWindowImpl::setFloatingPanel(true);
  }
}

bool LCocoaWindowImpl::event(QEvent* event) {
  // Each time the window comes up it is fitted to its screen once it is
  // framed and on screen.
  if (event->type() == QEvent::Show) {
    m_placeOnScreen = true;
    m_leavingZoom = false;
    m_placingSince.invalidate();
  }
  // Hidden and shown again by the program (not the window system's unmapping
  // of a minimised window, which comes as a spontaneous event and leaves the
  // window visible to the toolkit).
  if (m_manager && isWindow() && !event->spontaneous()) {
    if (event->type() == QEvent::Hide) m_manager->windowDidHide();
    if (event->type() == QEvent::Show) m_manager->windowDidShow();
  }
  if (event->type() == QEvent::ShortcutOverride) {
    // The Space key alone is never a shortcut: it goes to the focused view.
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Space && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      event->accept();
      return true;
    }
  }
  if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
    const bool result = QWidget::event(event);
    if (m_manager) {
      if (event->type() == QEvent::WindowActivate) {
        m_manager->windowDidBecomeKey();
      } else {
        m_manager->windowDidResignKey();
      }
    }
    return result;
  }
  return QWidget::event(event);
}

void LCocoaWindowImpl::closeEvent(QCloseEvent* event) {
  // The close button: the window closes itself through its own close path,
  // never through the window system's.
  event->ignore();
  if (m_manager) m_manager->windowShouldClose();
}

void LCocoaWindowImpl::keyPressEvent(QKeyEvent* event) {
  // Keys that no view consumed.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    if (m_manager) m_manager->cancel();
    event->accept();
    return;
  }
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_contentView) {
    // The default button takes Return.
    for (QObject* child : m_contentView->children()) {
      auto* widget = qobject_cast<QWidget*>(child);
      if (widget && widget->property("movraDefaultButton").toBool() && widget->isEnabled() && widget->isVisible()) {
        LWindow* window = LWindowFromHandle(m_contentView);
        LViewSendCommand(widget, static_cast<int32_t>(LGetViewTag(widget)), 0, window);
        event->accept();
        return;
      }
    }
  }
  QWidget::keyPressEvent(event);
}

void LCocoaWindowImpl::keyReleaseEvent(QKeyEvent* event) { QWidget::keyReleaseEvent(event); }

void LCocoaWindowImpl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The size the window manager restored a zoomed window to.
  if (event->size() != event->oldSize()) m_leavingZoom = false;
  // A window the program made larger stays on its screen.
  if (isVisible() && event->size() != event->oldSize() && !m_placeOnScreen)
    QMetaObject::invokeMethod(this, [this] { keepOnScreen(); }, Qt::QueuedConnection);
  if (m_contentView && m_contentView->size() != size()) {
    LSetViewFramePoints(m_contentView, {0, 0, static_cast<double>(width()), static_cast<double>(height())});
  }
  if (m_manager) m_manager->windowDidResize();
}

void LCocoaWindowImpl::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  const QPoint now = pos();
  if (m_havePos && now != m_lastPos) {
    // Child windows follow their parent.
    const QPoint delta = now - m_lastPos;
    for (LCocoaWindowImpl* child : m_children) child->setFrameRect(child->geometry().translated(delta));
  }
  m_lastPos = now;
  m_havePos = true;
  if (m_settlingSince.isValid() && m_settlingSince.elapsed() < 2000)
    QMetaObject::invokeMethod(this, [this] { keepOnScreen(); }, Qt::QueuedConnection);
  if (m_manager) m_manager->windowDidMove();
}

void LCocoaWindowImpl::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  auto* change = static_cast<QWindowStateChangeEvent*>(event);
  // The toolkit's state changes as soon as it is asked; the window manager
  // restores the window's size afterwards.
  const Qt::WindowStates zoomed = Qt::WindowMaximized | Qt::WindowFullScreen;
  m_leavingZoom = (change->oldState() & zoomed) && !(windowState() & (zoomed | Qt::WindowMinimized));
  if (!m_manager) return;
  const bool wasMinimized = change->oldState() & Qt::WindowMinimized;
  if (isMinimized() && !wasMinimized) m_manager->windowWillMiniaturize();
  if (!isMinimized() && wasMinimized) {
    // Back from the icon, by the window manager or by us: shown again after
    // a hide, the window maps as it is now, not iconic as it once was.
    if (isWindow() && windowHandle())
      (void)LX11SetNormalInitialState(ServerConnection(), uint32_t(windowHandle()->winId()));
    m_manager->windowDidDeminiaturize();
  }
}

// --- window manager ---

void LGetSystemFontCharacterSize(float* width, float* height) {
  const QFontMetricsF metrics(QApplication::font());
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  *width = std::round(static_cast<float>(metrics.horizontalAdvance(letters) / 52.0));
  *height = std::round(static_cast<float>(metrics.height()));
}

LMacWindowManager::LMacWindowManager(LCocoaWindowImpl* nativeWindow, LWindow* window)
    : m_nativeWindow(nativeWindow), m_window(window) {}

LMacWindowManager::~LMacWindowManager() { delete m_observer; }

void LMacWindowManager::updateCharacterSize() {
  if (!m_window) return;
  LGetSystemFontCharacterSize(&m_charWidthPoints, &m_charHeightPoints);
  if (m_nativeWindow && m_nativeWindow->screen()) {
    const double scale = std::max(1.0, m_nativeWindow->devicePixelRatioF());
    m_charWidthPixels = static_cast<float>(m_charWidthPoints * scale);
    m_charHeightPixels = static_cast<float>(m_charHeightPoints * scale);
  }
  m_window->SetCharacterMetrics(m_charWidthPixels, m_charHeightPixels, m_charWidthPoints, m_charHeightPoints);
  for (LWindow* embedded : m_embeddedWindows) {
    if (embedded)
      embedded->SetCharacterMetrics(m_charWidthPixels, m_charHeightPixels, m_charWidthPoints, m_charHeightPoints);
  }
}

void LMacWindowManager::addEmbeddedWindow(LWindow* window) { m_embeddedWindows.push_back(window); }

void LMacWindowManager::removeEmbeddedWindow(LWindow* window) {
  auto found = std::find(m_embeddedWindows.begin(), m_embeddedWindows.end(), window);
  if (found != m_embeddedWindows.end()) m_embeddedWindows.erase(found);
}

void LMacWindowManager::relayoutControls() {
  if (m_resizable && m_resizable->window) LFitWindowToScreen(*m_resizable, *m_resizable->window);
}

void LMacWindowManager::handleAppActivation(int32_t command) {
  m_activationCommand = command;
  if (m_observingActivation) return;  // one observer, whatever the number of calls
  m_observingActivation = true;
  if (!m_observer) m_observer = new QObject();
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, m_observer, [this](Qt::ApplicationState state) {
    if (!m_window || !m_window->GetHandle()) return;
    const int32_t command = state == Qt::ApplicationActive ? m_activationCommand : m_deactivationCommand;
    if (command != 0) LHandleSendCommand(m_window->GetHandle(), static_cast<uint32_t>(command), 0);
  });
}

void LMacWindowManager::handleAppDeactivation(int32_t command) {
  m_deactivationCommand = command;
  // The same observer serves both directions.
  const int32_t activation = m_activationCommand;
  handleAppActivation(activation);
}

void LMacWindowManager::cancel() {
  if (!m_window) return;
  LWindowHandle content = m_window->GetHandle();
  auto* view = dynamic_cast<LCocoaViewBase*>(content);
  if (view && view->keyHandler()) {
    LKey escape;
    escape.code = static_cast<uint32_t>(kLVirtualKeyEscape) << 24;
    if (view->handleKeyDown(escape, false)) return;
  }
  if (m_closeWindowByEsc && m_window) LHandleSendCommand(content, kLCommandCancel, 0);
}

bool LMacWindowManager::isWindowInFullScreen() const {
  return m_nativeWindow && (m_nativeWindow->windowState() & Qt::WindowFullScreen);
}

void LMacWindowManager::toggleFullScreen() {
  if (!m_nativeWindow) return;
  if (isWindowInFullScreen()) {
    m_togglingOut = true;
    m_nativeWindow->setWindowState(m_nativeWindow->windowState() & ~Qt::WindowFullScreen);
    // The transition ends on a later turn, as the window system's does.
    std::weak_ptr<int> token = m_token;
    LPostToMainQueue([this, token]() {
      if (token.lock()) DidExitFullScreen();
    });
  } else {
    m_nativeWindow->setWindowState(m_nativeWindow->windowState() | Qt::WindowFullScreen);
    std::weak_ptr<int> token = m_token;
    LPostToMainQueue([this, token]() {
      if (token.lock()) relayoutControls();
    });
  }
}

void LMacWindowManager::DidExitFullScreen() {
  m_togglingOut = false;
  if (m_closeOnExit) {
    m_closeOnExit = false;
    if (m_window && m_window->GetHandle() && !m_window->IsClosing()) {
      m_window->Close();
    } else if (m_nativeWindow) {
      m_nativeWindow->hide();
      m_nativeWindow->deleteLater();
      m_nativeWindow = nullptr;
    }
  } else if (m_hideOnExit) {
    m_hideOnExit = false;
    if (m_nativeWindow) m_nativeWindow->hide();
  } else if (!m_frameAfterExit.isEmpty()) {
    if (m_nativeWindow) m_nativeWindow->setFrameRect(m_frameAfterExit);
    m_frameAfterExit = QRect();
  } else if (m_redrawOnExit) {
    m_redrawOnExit = false;
    if (m_window) m_window->Invalidate();
  }
}

void LMacWindowManager::closeWindow() {
  LWindow* window = m_window;
  m_window = nullptr;
  m_resizable = nullptr;
  if (!m_nativeWindow) return;
  for (LCocoaWindowImpl* child : std::vector<LCocoaWindowImpl*>(m_nativeWindow->childWindows())) {
    m_nativeWindow->removeChildWindow(child);
  }
  if (m_nativeWindow->parentWindow()) m_nativeWindow->parentWindow()->removeChildWindow(m_nativeWindow);
  (void)window;
  LCocoaWindowImpl* native = m_nativeWindow;
  m_nativeWindow = nullptr;
  native->setManager(nullptr);
  native->setContentView(nullptr);
  // Full screen needs no transition here: the window goes at once.
  native->hide();
  native->deleteLater();
}

void LMacWindowManager::windowDidBecomeKey() {
  if (!m_window) return;
  if (m_window->IsReady()) {
    m_window->UpdateControls();
    m_window->Invalidate();
  }
  m_window->OnWindowActivated();
}

void LMacWindowManager::windowDidResignKey() {
  if (!m_window) return;
  if (!m_nativeWindow || !m_nativeWindow->isMinimized()) {
    m_window->UpdateControls();
    m_window->Invalidate();
  }
  m_window->OnWindowDeactivated();
}

bool LMacWindowManager::windowShouldClose() {
  if (!m_window) return true;
  if (m_nativeWindow) {
    m_nativeWindow->raise();
    m_nativeWindow->activateWindow();
  }
  if (!m_window->OnCancel()) return false;
  if (isWindowInFullScreen()) {
    closeWindowOnExitingFullScreen();
    toggleFullScreen();
  } else {
    m_window->Close();
  }
  return false;
}

void LMacWindowManager::windowWillMiniaturize() {
  if (m_window) m_window->OnMinimize();
  if (m_resizable) m_resizable->OnMiniaturize(m_nativeWindow);
}

void LMacWindowManager::windowDidDeminiaturize() {
  if (m_window) m_window->OnRestore();
}

void LMacWindowManager::windowDidHide() {
  if (m_window) m_window->OnWindowHidden();
}

void LMacWindowManager::windowDidShow() {
  if (m_window) m_window->OnWindowShown();
}

bool LMacWindowManager::windowShouldZoom() { return m_resizable ? m_resizable->ShouldZoom(m_nativeWindow) : true; }

void LMacWindowManager::windowWillResize() {
  if (m_resizable && m_nativeWindow) m_previousFrame = m_nativeWindow->geometry();
}

void LMacWindowManager::windowDidMove() {
  // A move alone (the size unchanged) starts the next resize from here; the
  // move half of a resize from the left or top keeps the frame before it.
  if (m_nativeWindow && m_previousFrame.size() == m_nativeWindow->size()) m_previousFrame = m_nativeWindow->geometry();
}

void LMacWindowManager::windowDidResize() {
  if (!m_nativeWindow) return;
  const QRect previous = m_previousFrame;
  const QRect current = m_nativeWindow->geometry();
  m_previousFrame = current;
  if (!m_resizable || previous.isNull() || previous.size() == current.size()) return;
  m_resizable->OnWindowResized(
      m_nativeWindow, LPointRect{static_cast<double>(previous.x()), static_cast<double>(previous.y()),
                                 static_cast<double>(previous.width()), static_cast<double>(previous.height())});
}

void LMacWindowManager::windowDidChangeBackingProperties(double oldScale, double newScale) {
  if (static_cast<int>(oldScale) == static_cast<int>(newScale) || !m_window) return;
  updateCharacterSize();
  if (m_resizable && m_resizable->window) LFitWindowToScreen(*m_resizable, *m_resizable->window);
  m_window->Invalidate();
}
