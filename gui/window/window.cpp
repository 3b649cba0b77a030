/*
 * Carries a window from creation through showing to destruction, with dialogs built on top. A
 * create method makes the native window, its manager and the content view, or just a content view
 * inside another window. RunModal or ShowModeless then records the parent and calls ShowFirstTime,
 * which fills and places the window. EndDialog stores a result and stops the modal loop, or
 * destroys a window that has none. The content view carries the links back to the window and its
 * parent as associated data, and Destroy clears these and the pointers, so the object can be
 * created again.
 */
#include "gui/window/window.h"
#include "gui/window/native_toolbar.h"

#include <QApplication>
#include <QEventLoop>
#include <QWidget>
#include <cmath>
#include <cstring>

#include "core/os/associated_data.h"
#include "gui/window/command.h"
#include "gui/window/geometry.h"
#include "gui/window/modal.h"
#include "gui/window/modal_loops.h"
#include "gui/window/views.h"
#include "gui/window/window_associations.h"
#include "gui/window/window_manager.h"

namespace {
// Only the addresses of these constants serve as keys. Distinct objects have distinct addresses,
// so the shared value 0 causes no clash, but folding them into one would make all entries collide.
const char kWindowKey = 0;
const char kParentWindowKey = 0;
const char kParentHandleKey = 0;
const char kPendingParentKey = 0;
const char kModalSessionKey = 0;
const char kCommandKeyBase = 0;
LOnlineHelpOpener g_helpOpener = nullptr;
}  // namespace

const void* LWindowKey() { return &kWindowKey; }
const void* LParentWindowKey() { return &kParentWindowKey; }
const void* LParentHandleKey() { return &kParentHandleKey; }
const void* LPendingParentKey() { return &kPendingParentKey; }
const void* LModalSessionKey() { return &kModalSessionKey; }
const void* LCommandKeyBase() { return &kCommandKeyBase; }

void LSetOnlineHelpOpener(LOnlineHelpOpener opener) { g_helpOpener = opener; }

void LOpenOnlineHelp(const char* topic) {
  // Until an opener is set, a help request does nothing.
  if (g_helpOpener) g_helpOpener(topic);
}

// --- handle base ---

LWindowHandleBase::~LWindowHandleBase() { DeleteChildList(); }

// The list takes ownership. Items go in at the head and so are deleted in reverse order: adding A,
// then B deletes B, then A.
void LWindowHandleBase::AddChild(LWindowDeleteChildSafeListItemBase* item) {
  item->next = m_childHead;
  m_childHead = item;
}

void LWindowHandleBase::DeleteChildList() {
  while (m_childHead) {
    LWindowDeleteChildSafeListItemBase* item = m_childHead;
    // The head moves on before the delete, so the list never points at a dying item, and an item
    // added by a destructor is still picked up by the loop.
    m_childHead = item->next;
    delete item;
  }
}

// --- window ---

LWindow::LWindow() {
  // Starting metrics for use before a window exists, as in DoModalSizedChars. A character counts
  // as 8 by 17 points, which is 16 by 34 pixels at scale 2.
  const double scale = LGetBackingScaleForView(nullptr);
  m_charWidthPixels = static_cast<float>(8 * scale);
  m_charHeightPixels = static_cast<float>(17 * scale);
}

LWindow::~LWindow() {
  if (m_contentView) {
    // A window deleted without Destroy still takes its views with it.
    Destroy();
  }
}

LWindow* LWindowFromHandle(LViewRef view) {
  if (!view) return nullptr;
  // Destroy removes this entry, so a content view waiting for its deferred deletion already
  // resolves to null.
  return static_cast<LWindow*>(LAssociatedData::GetDataDirect(view, LWindowKey()));
}

bool LIsWindowHandle(LWindowHandle handle) {
  LWindow* window = LWindowFromHandle(handle);
  return window && window->IsWindow();
}

// Turns false as soon as EndDialog sets the closing flag, even though the views still exist until
// Destroy.
bool LWindow::IsWindow() const { return m_contentView && m_contentView->parentWidget() != nullptr && !m_closing; }

void LWindow::SetHandleWindow(LWindow* window) {
  if (m_contentView) LAssociatedData::SetDataDirect(window, m_contentView, LWindowKey());
}

LWindow* LWindow::GetParentWindow() const {
  if (!m_contentView) return nullptr;
  return static_cast<LWindow*>(LAssociatedData::GetDataDirect(m_contentView, LParentWindowKey()));
}

// Goes up through the native window to its content view. A window that owns its native window gets
// itself, while an embedded one gets the host at the top, however deeply it is nested.
LWindow* LWindow::GetRootWindow() const {
  if (!m_contentView) return nullptr;
  auto* native = dynamic_cast<LCocoaWindowImpl*>(m_contentView->window());
  if (!native || !native->contentView()) return nullptr;
  return LWindowFromHandle(native->contentView());
}

void LWindow::ForgetNativeWindow() { m_nativeWindow = nullptr; }

// Width and height are in pixels, and the frame is in points. Returns false when a native window
// exists already, so Destroy must come before a second creation.
bool LWindow::CreateNativeWindow(int32_t width, int32_t height, uint32_t style, bool panel, LWindowHandle parentView) {
  if (m_nativeWindow) return false;
  // The screen of the parent view's window, else the main screen.
  const std::vector<LScreenInfo> screens = LGetScreens();
  LScreenInfo screen;
  bool haveScreen = !screens.empty();
  if (haveScreen) screen = screens.front();
  if (parentView && parentView->window()) {
    const QPoint centre = parentView->window()->geometry().center();
    for (const LScreenInfo& candidate : screens) {
      const LPointRect& f = candidate.frame;
      // The upper bounds are exclusive, so a centre on the border of two adjoining screens matches
      // one only: with screens at 0 to 1440 and from 1440 on, x 1440 belongs to the second. If
      // none matches, the first screen stays chosen.
      if (centre.x() >= f.x && centre.x() < f.x + f.width && centre.y() >= f.y && centre.y() < f.y + f.height) {
        screen = candidate;
      }
    }
  }
  const double scale = haveScreen && screen.scale > 0 ? screen.scale : 1.0;
  // A zero size is taken as one pixel. At scale 2, a request for 800 by 600 gives 400 by 300
  // points.
  const double w = (width ? width : 1) / scale;
  const double h = (height ? height : 1) / scale;
  LPointRect frame;
  if (haveScreen) {
    // Centred in the visible area rather than the full screen. With a visible width of 1440 from x
    // 0 and a window 400 wide, x is 720 - 200 = 520.
    frame.x = std::round(screen.visible.x + screen.visible.width / 2 - w / 2);
    frame.y = std::round(screen.visible.y + screen.visible.height / 2 - h / 2);
    frame.width = w;
    frame.height = h;
  }
  if (m_dark) style |= kLWindowStyleTexturedBackground;
  m_style = style;
  m_panel = panel;
  m_nativeWindow = panel ? new LCocoaPanelImpl(style) : new LCocoaWindowImpl(false, style);
  m_nativeWindow->setToolkitEnabled(true);
  m_windowManager = new LMacWindowManager(m_nativeWindow, this);
  m_nativeWindow->setManager(m_windowManager);
  // Rounding can reach zero, so each side is kept at 1 or more: one pixel at scale 3 is 0.33
  // points, which rounds to 0 and is raised to 1.
  m_nativeWindow->setFrameRect(QRect(static_cast<int>(frame.x), static_cast<int>(frame.y),
                                     std::max(1, static_cast<int>(std::lround(frame.width))),
                                     std::max(1, static_cast<int>(std::lround(frame.height)))));
  auto* content = new LCocoaWindowContentView(LPointRect{0, 0, frame.width, frame.height}, this, m_nativeWindow);
  m_nativeWindow->setContentView(content);
  m_contentView = content;
  LAssociatedData::SetDataDirect(this, content, LWindowKey());
  // Provisional: RecordParent overwrites this entry when the window is shown, with null if no
  // parent is passed then.
  LAssociatedData::SetDataDirect(parentView, content, LParentHandleKey());
  m_ownsNativeWindow = true;
  LMessageRegistryUpdateHandle(this, content);
  m_windowManager->updateCharacterSize();
  if (m_dark) {
    content->setHasDarkBackground(true);
    if (style & kLWindowStyleTitled) UpdateTitleBarAppearance();
  }
  return true;
}

bool LWindow::CreateDialogWindow(int32_t width, int32_t height, LWindowHandle parentView) {
  return CreateNativeWindow(width, height, kLWindowStyleTitled | kLWindowStyleClosable, false, parentView);
}

bool LWindow::CreateResizableWindow(int32_t width, int32_t height, LWindowHandle parentView) {
  return CreateNativeWindow(width, height, kLWindowStyleTitled | kLWindowStyleClosable | kLWindowStyleResizable, false,
                            parentView);
}

bool LWindow::CreatePanelWindow(int32_t width, int32_t height, LWindowHandle parentView) {
  return CreateNativeWindow(width, height, kLWindowStyleTitled | kLWindowStyleClosable, true, parentView);
}

bool LWindow::CreateBorderlessWindow(int32_t width, int32_t height, bool panel, LWindowHandle parentView) {
  return CreateNativeWindow(width, height, kLWindowStyleBorderless, panel, parentView);
}

// Needs a parent with a content view and a window that has none yet, else returns null. The result
// has no native window or manager of its own, which is what sends EndDialog and Destroy down their
// other branches.
LWindowHandle LWindow::CreateEmbeddedContentView(LWindow* parent, bool horizontalScroller, bool verticalScroller) {
  if (!parent || !parent->m_contentView || m_contentView) return nullptr;
  m_horzScroller = horizontalScroller;
  m_vertScroller = verticalScroller;
  auto* content = new LCocoaWindowContentView(LPointRect{}, this, parent->m_contentView);
  content->setIsParentEmbeddedWindow(true);
  m_contentView = content;
  m_ownsNativeWindow = false;
  LAssociatedData::SetDataDirect(this, content, LWindowKey());
  LMessageRegistryUpdateHandle(this, content);
  SetCharacterMetrics(parent->m_charWidthPixels, parent->m_charHeightPixels, parent->m_charWidthPoints,
                      parent->m_charHeightPoints);
  if (parent->m_windowManager) parent->m_windowManager->addEmbeddedWindow(this);
  // The dark look needs both windows to be dark; otherwise the embedded one drops its dark theme.
  if (parent->m_dark && m_dark) {
    content->setHasDarkBackground(true);
  } else {
    DisableDarkTheme();
  }
  content->show();
  return content;
}

void LWindow::SetCharacterMetrics(float widthPixels, float heightPixels, float widthPoints, float heightPoints) {
  m_charWidthPixels = widthPixels;
  m_charHeightPixels = heightPixels;
  m_charWidthPoints = widthPoints;
  m_charHeightPoints = heightPoints;
}

void LWindow::ShowFirstTime(int32_t mode, bool show) {
  // Cleared before OnCreate so that a placement state set from there on is noticed below and the
  // automatic centring is skipped.
  m_placementState = 0;
  OnCreate();
  // Comes before the centring, which then works with the final size.
  if (m_shrinkToContents) ShrinkToContents();
  PostCommand(kLCommandReady);
  if (m_placementState == 0) {
    // Mode 2 centres on the screen and mode 1 on the parent; other values leave the position
    // alone.
    if (mode == 2) {
      CenterOnScreen();
    } else if (mode == 1) {
      CenterOnParent();
    }
  }
  UpdateControls();
  m_ready = true;
  if (m_windowManager) m_windowManager->relayoutControls();
  // OnCreate may have ended the window, hence the check. An embedded window has no native window
  // and so doesn't take the focus from its host.
  if (m_nativeWindow && m_contentView) {
    // The first control that takes the keyboard gets it.
    for (QWidget* child : m_contentView->findChildren<QWidget*>()) {
      if ((child->focusPolicy() & Qt::TabFocus) && child->isEnabled()) {
        child->setFocus(Qt::TabFocusReason);
        break;
      }
    }
  }
  if (!IsVisible()) Show(show);
}

static void RecordParent(LWindow* window, LWindowHandle content, LWindow* parent) {
  if (!content) return;
  // Destroy reads this entry to find the window to enable again. The parent's content view is
  // stored beside it, and a null parent sets both to null.
  LAssociatedData::SetDataDirect(parent, content, LParentWindowKey());
  LAssociatedData::SetDataDirect(parent ? parent->GetHandle() : nullptr, content, LParentHandleKey());
  (void)window;
}

// Blocks until the window ends and returns true for OK only. The window is destroyed on return, so
// results must be copied into members by then, usually in OnOK.
bool LWindow::RunModal(LWindow* parent, int32_t mode) {
  RecordParent(this, m_contentView, parent);
  if (m_nativeWindow) {
    SetModalPanelLevel();
    m_nativeWindow->setWindowModality(Qt::ApplicationModal);
  }
  // The modal flag isn't set yet, so an EndDialog from OnCreate destroys the window at once. The
  // loop below is then skipped and the result stays Cancel.
  ShowFirstTime(mode, true);
  if (parent && m_nativeWindow && parent->m_nativeWindow) {
    if (!parent->IsEnabled() || !parent->IsVisible()) parent->Show(true);
    parent->m_nativeWindow->addChildWindow(m_nativeWindow);
  }
  if (m_windowManager) m_windowManager->setCloseWindowByEsc(true);
  int32_t code = static_cast<int32_t>(kLCommandCancel);
  // A window ended during OnCreate or the ready command is already gone.
  // While the program is leaving a dialog does not wait for an answer.
  if (!m_closing && m_contentView && !LModalLoopScope::IsToGiveWay()) {
    m_modal = true;
    // Preset so that a loop that stops without a stored code counts as Cancel.
    m_modalCode = static_cast<int32_t>(kLCommandCancel);
    LMainMenuRaiseModalDepth();
    QEventLoop loop;
    m_modalLoop = &loop;
    {
      // Given way as Cancel: the window's own end, whatever its dialog
      // would check first.
      const LModalLoopScope scope([this] {
        // The test leaves a dialog alone that has already ended, so its own code isn't replaced by
        // Cancel.
        if (m_modal && m_modalLoop) LWindow::EndDialog(static_cast<int32_t>(kLCommandCancel));
      });
      loop.exec(QEventLoop::DialogExec);
    }
    // The loop is a local object, so the pointer is cleared before EndDialog could reach it after
    // its end.
    m_modalLoop = nullptr;
    code = m_modalCode;
    LMainMenuLowerModalDepth();
  }
  // Must come before Destroy, which clears the native window pointer needed here.
  if (parent && m_nativeWindow && parent->m_nativeWindow) parent->m_nativeWindow->removeChildWindow(m_nativeWindow);
  Destroy();
  return code == static_cast<int32_t>(kLCommandOK);
}

// Returns without waiting, so the caller has to keep the object alive for as long as the window is
// open.
bool LWindow::ShowModeless(LWindow* parent, int32_t mode, bool show) {
  RecordParent(this, m_contentView, parent);
  if (m_panel && m_nativeWindow) m_nativeWindow->setFloatingPanel(true);
  ShowFirstTime(mode, show);
  if (parent && m_nativeWindow && parent->m_nativeWindow) parent->m_nativeWindow->addChildWindow(m_nativeWindow);
  if (m_windowManager) m_windowManager->setCloseWindowByEsc(true);
  return !m_closing;
}

void LWindow::EndDialog(int32_t code) {
  m_closing = true;
  LWindow* root = GetRootWindow();
  // An embedded window has no loop of its own, so it ends the one of its host. A page calling
  // EndDialog with OK stores OK in the root, and the root's RunModal returns true. If the root
  // isn't modal, only the embedded window is destroyed.
  const bool useOwn = m_ownsNativeWindow || !root;
  LWindow* counted = useOwn ? this : root;
  if (!counted->m_modal) {
    Destroy();
    return;
  }
  counted->m_modalCode = code;
  // The exit value is unused; the result travels in m_modalCode, which is set first.
  if (counted->m_modalLoop) counted->m_modalLoop->exit(0);
  m_modal = false;
  if (!useOwn) root->m_modal = false;
}

namespace {

// The widgets of a destroyed window live on until their deferred deletion.
// Events that reach them meanwhile (a late activation change from the window
// manager, a queued call, a timer) would call into the LWindow, which may be
// gone by then: they are dropped, all but those that delete the widgets.
class LDestroyedWindowFilter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DeferredDelete:
      case QEvent::ChildAdded:
      case QEvent::ChildRemoved:
        return false;
      default:
        return true;
    }
  }
};

void SilenceDestroyedWidgets(QWidget* top) {
  if (!top) return;
  static auto* filter = new LDestroyedWindowFilter;  // lives with the program
  top->installEventFilter(filter);
  // A filter sees only the events of the object it is installed on, so each descendant needs it as
  // well as the top widget.
  for (QWidget* widget : top->findChildren<QWidget*>()) widget->installEventFilter(filter);
}

}  // namespace

// May be called again on a window that is already gone, as RunModal does after an early end: the
// null checks skip the view steps.
void LWindow::Destroy() {
  m_ready = false;
  LWindow* parent = nullptr;
  if (m_contentView) {
    // Taking the focus away lets a field being edited commit its text while OnDestroy can still
    // read the controls.
    if (QWidget* focus = m_contentView->window()->focusWidget()) focus->clearFocus();
    OnDestroy();
    // Read now, because RemoveAll below erases the entry that holds the parent.
    parent = GetParentWindow();
  }
  DeleteChildList();
  if (m_contentView) {
    LAssociatedData::RemoveAll(m_contentView);
    LMessageRegistryUpdateHandle(this, nullptr);
  }
  if (m_nativeWindow) LAssociatedData::SetDataDirect(nullptr, m_nativeWindow, LPendingParentKey());
  if (m_windowManager) {
    // Kept in a local because the widgets are silenced after closeWindow, and the member can be
    // cleared meanwhile through ForgetNativeWindow. Silencing them earlier would also swallow the
    // events of the closing itself.
    QWidget* native = m_nativeWindow;
    m_windowManager->closeWindow();
    delete m_windowManager;
    SilenceDestroyedWidgets(native);
  } else if (m_contentView) {
    // An embedded content view goes with its window.
    m_contentView->hide();
    // Deletion waits for the event loop, since one of this view's own events may have led here.
    // Removing the parent takes the view out of the host right away.
    m_contentView->deleteLater();
    m_contentView->setParent(nullptr);
    SilenceDestroyedWidgets(m_contentView);
  }
  m_contentView = nullptr;
  m_nativeWindow = nullptr;
  m_windowManager = nullptr;
  m_titleLabelShown = false;
  m_closing = false;
  // The parent is enabled again only if it is alive, not closing itself and has a native window.
  if (parent && parent->m_contentView && parent->m_contentView->parentWidget() && !parent->m_closing &&
      parent->m_nativeWindow) {
    parent->m_nativeWindow->setToolkitEnabled(true);
  }
}

// Returns true if the window is still open when the time runs out, and false once it has closed.
bool LWindow::WaitForClose(int32_t milliseconds) {
  LRunLoopWaitUntilTimeout([this]() { return !m_contentView || !m_contentView->parentWidget() || m_closing; },
                           static_cast<uint32_t>(milliseconds));
  return IsWindow();
}

void LWindow::OnCommand(uint32_t command, uint32_t detail) {
  switch (command) {
    case kLCommandToggleToolbar:
      LWindowShowNativeToolbar(m_contentView, !LWindowIsNativeToolbarVisible(m_contentView));
      break;
    case kLCommandHelp:
      OnHelp(command, detail);
      return;
    case kLCommandCancel:
      // OnCancel can refuse by returning false, and the window then stays open. OnOK has the same
      // say below.
      if (OnCancel()) EndDialog(static_cast<int32_t>(kLCommandCancel));
      break;
    case kLCommandOK:
      // Commits the field being edited before OnOK reads it.
      if (m_contentView && m_contentView->window()->focusWidget()) m_contentView->window()->focusWidget()->clearFocus();
      if (OnOK()) EndDialog(static_cast<int32_t>(kLCommandOK));
      break;
    case kLCommandReady:
      OnWindowReady();
      break;
    default:
      break;
  }
  // A command may have ended the window. Destroy leaves the content view null and a modal end
  // leaves the closing flag set, so both cases skip the update.
  if (m_contentView && m_contentView->parentWidget() && !m_closing && IsVisible()) UpdateControls();
}

void LWindow::OnHelp(uint32_t command, uint32_t detail) {
  (void)command, (void)detail;
  LOpenOnlineHelp("index");
}

// --- generation data and dialogs ---

static void CopyTitle(char* out, const char* title) {
  // The buffer must hold 260 bytes. strncpy writes no terminator when the title has 259 characters
  // or more, so the last byte is set by hand; a null title becomes empty.
  std::strncpy(out, title ? title : "", 259);
  out[259] = 0;
}

LDialogGenData::LDialogGenData(const char* title, int32_t width, int32_t height, CreateControlsFn callback,
                               bool closable)
    : m_width(width), m_height(height), m_closable(closable), m_callback(callback) {
  CopyTitle(m_title, title);
}

LDialogGenData::LDialogGenData(const LDialogGenData& other) { *this = other; }

LDialogGenData& LDialogGenData::operator=(const LDialogGenData& other) {
  m_width = other.m_width;
  m_height = other.m_height;
  CopyTitle(m_title, other.m_title);
  m_closable = other.m_closable;
  m_callback = other.m_callback;
  return *this;
}

void LDialogGenData::CreateControls(LWindow* window) const {
  // The last argument is how the callback tells the two uses apart: 1 here, 0 from
  // CreatePanelControls.
  if (m_callback) m_callback(window, 0, 0, 1);
}

void LDialogGenData::CreatePanelControls(LWindow* window) const {
  if (m_callback) m_callback(window, 0, 0, 0);
}

LDialog::LDialog() = default;

LDialog::~LDialog() {
  // Destroying a panel here rather than in the base destructor means the dialog's own members,
  // such as the layout, still exist during teardown.
  if (m_dialogPanel && IsWindow()) Destroy();
}

bool LDialog::Run(LWindow* parent, int32_t mode) {
  const bool result = RunModal(parent, mode);
  // The rows go once the window has been destroyed, so a second run of the same object starts with
  // an empty layout.
  m_layout.DeleteRows();
  return result;
}

void LDialog::Layout(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (m_layout.HasRows()) m_layout.Layout(this, x, y, width, height);
}

void LDialog::MeasureContents(int* minWidth, int* minHeight) {
  *minWidth = 0;
  *minHeight = 0;
  if (!m_layout.HasRows()) return;
  m_layout.Measure(2.0);
  *minWidth = m_layout.minWidth;
  // The height depends on the width, so it is worked out again for the minimum width before it is
  // read.
  m_layout.AdjustHeightForWidth(m_layout.minWidth);
  *minHeight = m_layout.minHeight;
}

bool LGUILayoutIsControlVisible(LWindow* window, int32_t controlId) {
  return window && LIsViewVisible(window->GetControlView(controlId));
}

// Rounds 0.94 of a character height to whole pixels and adds a button: a height of 34 gives 31.96,
// so 32 plus the button height.
int32_t LDialog::GetBottomMargin() { return static_cast<int32_t>(m_charHeightPixels * 0.94 + 0.5) + GetButtonHeight(); }

bool LDialog::CreateFromGenData(const LDialogGenData& data) {
  m_generated = true;
  // A dialog that is still open is centred on its parent and shown, not built a second time.
  if (IsWindow()) {
    CenterOnParent();
    Show(true);
    return true;
  }
  int minWidth = 0;
  int minHeight = 0;
  MeasureContents(&minWidth, &minHeight);
  const int extra = GetBottomMargin();
  const double scale = LGetBackingScaleForView(nullptr);
  // The given size is in points and acts as a lower limit beside the measured one. At scale 2, a
  // width of 300 gives 600 pixels, but a layout needing 640 wins. The height also reserves the
  // button margin.
  const int width = std::max(minWidth, static_cast<int>(data.GetWidth() * scale));
  const int height = std::max(minHeight + extra, static_cast<int>(data.GetHeight() * scale));
  const bool created = m_dialogPanel ? CreatePanelWindow(width, height) : CreateDialogWindow(width, height);
  if (!created) return false;
  SetClosable(data.IsClosable());
  data.CreateControls(this);
  EnableDarkTheme();
  SetTitle(data.GetTitle());
  LayoutDialogButtons(0, 0, width, height);
  return true;
}

// False can mean either that the window couldn't be created or that the dialog ended with
// something other than OK.
bool LDialog::DoModal(LWindowHandle parent, const LDialogGenData& data) {
  if (!CreateFromGenData(data)) return false;
  return Run(LWindowFromHandle(parent), 2);
}

bool LDialog::DoModalSized(LWindowHandle parent, int32_t width, int32_t height) {
  const double scale = LGetBackingScaleForView(parent);
  // One unit is two points: 150 at scale 2 gives 600 pixels, which creation turns into 300 points.
  const int w = static_cast<int>(width * 2 * scale);
  const int h = static_cast<int>(height * 2 * scale);
  const bool created = m_dialogPanel ? CreatePanelWindow(w, h, parent) : CreateDialogWindow(w, h, parent);
  if (!created) return false;
  m_shrinkToContents = true;
  return Run(LWindowFromHandle(parent), 2);
}

void LWindow::ShrinkToContents() {
  // An embedded view is sized by its host, so only a window with its own native window shrinks.
  if (!m_contentView || !m_ownsNativeWindow) return;
  const QSize size = m_contentView->size();
  QRect used;
  // This runs before the first show, when isVisible would be false for every child. isVisibleTo
  // asks instead whether a child would appear along with the content view.
  for (QWidget* child : m_contentView->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // A view as large as the window is a frame around the rest.
    if (!child->isVisibleTo(m_contentView) || child->isWindow() || child->geometry().isEmpty() || child->size() == size)
      continue;
    used |= child->geometry();
  }
  if (used.isEmpty()) return;
  // The margins the controls keep at the left and the top.
  const int margin = std::max(0, std::min(used.left(), used.top()));
  // QRect's right edge is the last column inside it, hence the 1. Controls from x 20 to 319 with a
  // margin of 20 give 320 + 20 = 340.
  const int width = used.right() + 1 + margin;
  const int height = used.bottom() + 1 + margin;
  const int slack = margin + 8;
  // Small leftovers are left alone. With a margin of 20 the slack is 28, so a client width of 360
  // against 340 is kept, provided the height is as close.
  if (size.width() - width <= slack && size.height() - height <= slack) return;
  const double scale = GetBackingScale();
  // The minimum keeps the window from growing when controls reach past its edge.
  SetClientSize(static_cast<int>(std::lround(std::min(width, size.width()) * scale)),
                static_cast<int>(std::lround(std::min(height, size.height()) * scale)));
}

bool LDialog::DoModalSizedChars(LWindowHandle parent, float width, float height) {
  // Character counts may be fractional and are rounded to pixels: 12.5 lines of 17 pixels are
  // 212.5, which becomes 213.
  const int w = static_cast<int>(width * m_charWidthPixels + 0.5f);
  const int h = static_cast<int>(height * m_charHeightPixels + 0.5f);
  const bool created = m_dialogPanel ? CreatePanelWindow(w, h, parent) : CreateDialogWindow(w, h, parent);
  if (!created) return false;
  return Run(LWindowFromHandle(parent), 2);
}

bool LDialog::DoModalBorderless(LWindowHandle parent, int32_t width, int32_t height) {
  const double scale = LGetBackingScaleForView(parent);
  if (!CreateBorderlessWindow(static_cast<int>(width * 2 * scale), static_cast<int>(height * 2 * scale), m_dialogPanel,
                              parent)) {
    return false;
  }
  return Run(LWindowFromHandle(parent), 2);
}

void LOkCaptionDialog::SetOkCaption(const char* caption) { CopyTitle(m_okCaption, caption); }

// The caption is applied once, when the window is filled, so SetOkCaption has to be called before
// the dialog runs.
void LOkCaptionDialog::OnCreate() { SetControlText(static_cast<int32_t>(kLCommandOK), m_okCaption); }
