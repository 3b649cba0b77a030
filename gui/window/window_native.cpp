// Showing and hiding, levels, style, states, the dark appearance and the
// title of toolkit windows.
#include <QApplication>
#include <QPalette>
#include <QWidget>
#include <cstring>

#include "core/os/associated_data.h"
#include "gui/window/scroll_view.h"
#include "gui/window/views.h"
#include "gui/window/window.h"
#include "gui/window/window_associations.h"
#include "gui/window/window_manager.h"

namespace {

// The dark theme is always on in this program.
constexpr bool kDarkThemeEnabled = true;

const QColor kDarkBackground(75, 75, 75);

// Takes the view's top-level widget, which is the view itself when it has no parent. The cast
// gives null when that widget is not a toolkit window, so callers have to test the result even for
// a valid view.
LCocoaWindowImpl* NativeOf(LViewRef view) { return view ? dynamic_cast<LCocoaWindowImpl*>(view->window()) : nullptr; }

// The widget that stands for the window in its parent: the scroll view around the content of an
// embedded panel when there is one, otherwise the content view. Hiding or repainting only the
// content would leave that scroll view untouched. Null while the window has no handle.
QWidget* OuterView(const LWindow& window) {
  if ((window.IsEmbeddedPanel()) && window.GetHandle()) {
    if (QWidget* scroll = LScrollViewOfContent(window.GetHandle())) return scroll;
  }
  return window.GetHandle();
}

// Marks the whole tree below view, but not view itself. Children that are no widgets, such as
// layouts, are passed over, and widgets added later are not marked by this call.
void SetSubviewsDark(QWidget* view, bool dark) {
  for (QObject* child : view->children()) {
    if (auto* widget = qobject_cast<QWidget*>(child)) {
      widget->setProperty("movraDark", dark);
      SetSubviewsDark(widget, dark);
    }
  }
}

}  // namespace

void LWindow::Show(bool show) {
  if (!m_ownsNativeWindow) {
    QWidget* target = OuterView(*this);
    if (!target) return;
    target->setVisible(show);
    if (show) target->update();
    return;
  }
  if (!m_nativeWindow) return;
  if (show) {
    // A parent remembered by an earlier hide. The child is attached again before it is shown, and
    // the entry is cleared so that the next show does not attach it twice.
    auto* pending = static_cast<LCocoaWindowImpl*>(LAssociatedData::GetDataDirect(m_nativeWindow, LPendingParentKey()));
    if (pending) {
      LAssociatedData::SetDataDirect(nullptr, m_nativeWindow, LPendingParentKey());
      pending->addChildWindow(m_nativeWindow);
    }
    m_nativeWindow->show();
    m_nativeWindow->raise();
    return;
  }
  // A full-screen window is not hidden here. The request is recorded before the toggle starts, so
  // that the end of the transition finds it; until then the window stays visible.
  if (m_windowManager && m_windowManager->isWindowInFullScreen()) {
    m_windowManager->hideWindowOnExitingFullScreen();
    m_windowManager->toggleFullScreen();
    return;
  }
  // While full screen is being left, isWindowInFullScreen() is already false, so this case needs
  // its own test. It only records the hide and must not toggle again.
  if (m_windowManager && m_windowManager->isWindowTogglingFullScreen()) {
    m_windowManager->hideWindowOnExitingFullScreen();
    return;
  }
  // The parent is read before the child is detached, because detaching clears the link, and stored
  // after the hide so that the next Show(true) can attach the child again.
  LAssociatedData::SetDataDirect(nullptr, m_nativeWindow, LPendingParentKey());
  LCocoaWindowImpl* parent = m_nativeWindow->parentWindow();
  if (parent) parent->removeChildWindow(m_nativeWindow);
  m_nativeWindow->hide();
  if (parent) LAssociatedData::SetDataDirect(parent, m_nativeWindow, LPendingParentKey());
}

// False hides the window through Show, with its full-screen handling; it does not bring back the
// normal size.
void LWindow::ShowMaximized(bool maximize) {
  if (!maximize) {
    Show(false);
    return;
  }
  if (!m_nativeWindow) return;
  m_nativeWindow->showMaximized();
}

void LWindow::SetNormalLevel() {
  if (m_nativeWindow) m_nativeWindow->setLevel(kLWindowLevelNormal);
}

void LWindow::SetModalPanelLevel() {
  if (m_nativeWindow) m_nativeWindow->setLevel(kLWindowLevelModalPanel);
}

int LGetWindowLevel(LViewRef view) {
  LCocoaWindowImpl* native = NativeOf(view);
  return native ? native->level() : kLWindowLevelNormal;
}

// The old level is read before it is overwritten. Only a panel that comes from the normal level
// gets the top-most mark, which later allows LBringWindowToFront to lower it; a panel already at
// the modal level floats without the mark.
void LSetWindowTopMost(LViewRef view) {
  LCocoaWindowImpl* native = NativeOf(view);
  if (!native) return;
  const int previous = native->level();
  native->setLevel(kLWindowLevelFloating);
  if (native->isPanel() && previous == kLWindowLevelNormal) native->setIsTopMost(true);
}

// A panel goes back to the normal level only if it carries the top-most mark, so a level given for
// another reason survives. Other windows are reset each time. The level is set before show()
// because it also changes the window flags, and Qt can hide a widget when those change.
void LBringWindowToFront(LViewRef view) {
  LCocoaWindowImpl* native = NativeOf(view);
  if (!native) return;
  if (native->isPanel()) {
    if (native->isTopMost()) {
      native->setLevel(kLWindowLevelNormal);
      native->setIsTopMost(false);
    }
  } else {
    native->setLevel(kLWindowLevelNormal);
  }
  native->show();
  native->raise();
  native->activateWindow();
}

void LWindow::BringToFront() { LBringWindowToFront(m_contentView); }

void LShowWindowTopMost(LViewRef view) {
  LSetWindowTopMost(view);
  if (LCocoaWindowImpl* native = NativeOf(view)) {
    native->show();
    native->raise();
    native->activateWindow();
  }
}

void LActivateAndShowWindow(LViewRef view) {
  if (LCocoaWindowImpl* native = NativeOf(view)) {
    native->show();
    native->raise();
    native->activateWindow();
  }
}

bool LWindow::IsResizable() const { return (m_style & kLWindowStyleResizable) != 0; }

// Without a native window nothing changes, not even m_style, so the stored style and the native
// one stay in step.
void LWindow::SetClosable(bool closable) {
  if (!m_nativeWindow) return;
  m_style = closable ? (m_style | kLWindowStyleClosable) : (m_style & ~kLWindowStyleClosable);
  m_nativeWindow->setStyleMask(m_style);
}

void LWindow::EnableZoomButton(bool enable) {
  if (!m_nativeWindow) return;
  m_nativeWindow->setWindowFlag(Qt::WindowMaximizeButtonHint, enable);
}

// For an embedded window this is the state of its outer view, and a missing view counts as
// enabled. For a window of its own it also asks whether it could take input now: in an active
// application only the active window qualifies, in an inactive one a window without child windows.
bool LWindow::IsEnabled() const {
  if (!m_ownsNativeWindow) {
    QWidget* outer = OuterView(*this);
    return !outer || outer->isEnabled();
  }
  if (!m_nativeWindow || !m_nativeWindow->toolkitEnabled()) return false;
  if (QGuiApplication::applicationState() == Qt::ApplicationActive) return m_nativeWindow->isActiveWindow();
  return m_nativeWindow->childWindows().empty();
}

void LSetWindowEnabled(LViewRef view, bool enabled) {
  if (LCocoaWindowImpl* native = NativeOf(view)) native->setToolkitEnabled(enabled);
}

// Toolkit views answer with their own flag, which is separate from Qt's enabled state. Null counts
// as enabled.
bool LIsViewEnabled(LViewRef view) {
  if (auto* base = dynamic_cast<LCocoaViewBase*>(view)) return base->isToolkitEnabled();
  return view ? view->isEnabled() : true;
}

// Walks up to the top-level widget and fails at the first one hidden. A view without a parent
// counts as not visible.
bool LIsViewVisible(LViewRef view) {
  if (!view || !view->parentWidget()) return false;
  for (QWidget* v = view; v; v = v->parentWidget()) {
    if (v->isHidden()) return false;
  }
  return true;
}

bool LIsWindowVisible(LViewRef view) {
  LWindow* window = LWindowFromHandle(view);
  return window && window->IsVisible();
}

bool LIsWindowOnScreen(LViewRef view) {
  if (!view) return false;
  // Qt still calls a minimised window visible, so that case is ruled out first.
  if (view->window()->isMinimized()) return false;
  return LIsWindowVisible(view);
}

bool LWindow::IsFullScreen() const { return m_windowManager && m_windowManager->isWindowInFullScreen(); }

void LWindow::ToggleFullScreen() {
  if (m_windowManager) m_windowManager->toggleFullScreen();
}

bool LWindow::IsVisible() const {
  if (!m_ownsNativeWindow && m_scrollView) {
    if (m_horzScroller || m_vertScroller) return LIsViewVisible(OuterView(*this));
    if (!LIsViewVisible(m_contentView)) return false;
    // The nearest ancestor with a tab state decides: 0 means visible, any other value not, and
    // widgets further up are not asked. m_contentView cannot be null here, since LIsViewVisible
    // has just accepted it.
    for (QWidget* v = m_contentView->parentWidget(); v; v = v->parentWidget()) {
      const QVariant tab = v->property("movraTabState");
      if (tab.isValid()) return tab.toInt() == 0;
    }
    return true;
  }
  if (!m_ownsNativeWindow) return m_contentView && LIsViewVisible(m_contentView);
  return m_nativeWindow && m_nativeWindow->isVisible();
}

void LWindow::Invalidate() {
  if (!m_ownsNativeWindow) {
    if (QWidget* outer = OuterView(*this)) outer->update();
    return;
  }
  // During the exit from full screen the repaint becomes a flag, so several calls end in a single
  // request.
  if (m_windowManager && m_windowManager->isWindowTogglingFullScreen()) {
    m_windowManager->redrawWindowOnExitingFullScreen();
    return;
  }
  if (m_contentView) m_contentView->update();
}

void LWindow::NotifyScrolled() {
  if (!IsEmbeddedPanel()) return;
  if (m_horzScroller) OnHorzScrollerChanged(0);
  if (m_vertScroller) OnVertScrollerChanged(0);
}

bool LWindow::UsesDarkTheme() const { return kDarkThemeEnabled && m_dark; }

void LWindow::EnableDarkTheme() {
  // A generated window goes through the steps again even when it is dark, which also marks the
  // controls it has gained since.
  if (m_dark && !m_generated) return;
  m_dark = true;
  if (!kDarkThemeEnabled) return;
  if (!m_ownsNativeWindow) {
    LWindow* root = GetRootWindow();
    // An embedded window does not turn dark inside a light root; the flag set above is taken back.
    if (root && root != this && !root->m_dark) {
      m_dark = false;
      return;
    }
  }
  if (auto* content = dynamic_cast<LCocoaWindowContentView*>(m_contentView)) content->setHasDarkBackground(true);
  m_style |= kLWindowStyleTexturedBackground;
  if (m_style & kLWindowStyleTitled) {
    // Going back to the application's palette first makes the dark one start from it, not from
    // colours left by an earlier call.
    RestoreTitleBar();
    UpdateTitleBarAppearance();
  }
  if (m_contentView) SetSubviewsDark(m_contentView, true);
}

void LWindow::DisableDarkTheme() {
  if (!m_dark) return;
  if (auto* content = dynamic_cast<LCocoaWindowContentView*>(m_contentView)) content->setHasDarkBackground(false);
  m_dark = false;
  if (m_nativeWindow) {
    m_nativeWindow->setPalette(QApplication::palette());
    m_nativeWindow->setWindowTitle(QString::fromUtf8(m_title.c_str()));
  }
  m_titleLabelShown = false;
  if (m_contentView) SetSubviewsDark(m_contentView, false);
  // The change climbs from an embedded panel to the window holding it. The climb ends at a window
  // that is its own root or is already light, which is why m_dark is cleared before this point.
  LWindow* root = GetRootWindow();
  if (root && root != this) root->DisableDarkTheme();
}

void LWindow::UpdateTitleBarAppearance() {
  if (!m_nativeWindow) return;
  // A dark palette for the window; the window system's title bar follows
  // the window title.
  QPalette palette = m_nativeWindow->palette();
  palette.setColor(QPalette::Window, kDarkBackground);
  palette.setColor(QPalette::WindowText, Qt::white);
  m_nativeWindow->setPalette(palette);
  m_nativeWindow->setWindowTitle(QString::fromUtf8(m_title.c_str()));
  m_titleLabelShown = true;
}

void LWindow::RestoreTitleBar() {
  if (!m_nativeWindow) return;
  m_nativeWindow->setPalette(QApplication::palette());
  m_titleLabelShown = false;
}

void LWindow::SetTitle(const char* text) {
  if (!(m_style & kLWindowStyleTitled)) return;
  // Text that is not UTF-8 is read as Latin-1 rather than dropped.
  QString title = QString::fromUtf8(text ? text : "");
  // Bytes that are not valid UTF-8 decode to a replacement character, so encoding again gives
  // other bytes. A lone 0xFC comes back as three bytes, differs from the input, and is read as the
  // Latin-1 letter ü.
  if (text && title.toUtf8() != QByteArray(text)) title = QString::fromLatin1(text);
  m_title = title.toStdString();
  if (m_nativeWindow) m_nativeWindow->setWindowTitle(title);
}

// Copies at most size - 1 bytes and returns the number copied, counted in bytes and not in
// characters. The buffer is emptied first, so a view without a titled window leaves an empty
// string; a null buffer or a size below 1 is not touched.
int LGetWindowTitle(LViewRef view, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  LWindow* window = LWindowFromHandle(view);
  LCocoaWindowImpl* native = NativeOf(view);
  if (!native || !(native->styleMask() & kLWindowStyleTitled)) return 0;
  const std::string text = window ? window->GetStoredTitle() : native->windowTitle().toStdString();
  std::strncpy(buffer, text.c_str(), static_cast<size_t>(size - 1));
  // strncpy writes no terminator when the title fills the space, so the last byte is set here.
  buffer[size - 1] = 0;
  return static_cast<int>(std::strlen(buffer));
}

void LWindow::OnMinimize() { OnWindowMinimized(); }
