/*
 * Drives the toolkit's windows and views with real or hand-built Qt events and checks which
 * callbacks and commands come out. Most tests start from a Shown, which creates a window, shows it
 * without a modal loop and waits until it is active, then destroys it at scope end. The input
 * records what it receives in order, in MouseLog or KeyLog, while CountingWindow counts commands
 * by number. Logs are detached before they go out of scope, because the views and windows they
 * listen to outlive them.
 */
#include "gui/window/views.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QWidget>

#include "core/os/key_handler.h"
#include "core/os/key_table.h"
#include "gui/window/control_commands.h"
#include "gui/window/window.h"
#include "gui/window/window_manager.h"
#include "gui/window/window_test_app.h"

namespace {

// Every handler returns true, so a view with this log attached is told that its mouse events were
// handled.
class MouseLog : public LViewMouseClient {
 public:
  std::vector<std::string> events;
  bool HandleMouseDown(const LPixelPoint&, int clicks, uint32_t) override {
    events.push_back(clicks == 2 ? "double" : "down");
    return true;
  }
  bool HandleRightMouseDown(const LPixelPoint&, uint32_t) override {
    events.push_back("rdown");
    return true;
  }
  bool HandleMouseUp(const LPixelPoint&, uint32_t) override {
    events.push_back("up");
    return true;
  }
  bool HandleRightMouseUp(const LPixelPoint&, uint32_t) override {
    events.push_back("rup");
    return true;
  }
  bool HandleMouseMove(const LPixelPoint&, uint32_t) override {
    // A run of moves is stored as one entry, so expected sequences don't depend on how many moves
    // arrive. The drag test sends moves to x 60 and x 250 and still expects a single "move".
    if (events.empty() || events.back() != "move") events.push_back("move");
    return true;
  }
  bool HandleMouseEnter() override {
    events.push_back("enter");
    return true;
  }
  bool HandleMouseLeave() override {
    events.push_back("leave");
    return true;
  }
  bool HandleScrollWheel(double, double, uint32_t) override { return true; }
};

class KeyLog : public LKeyHandler {
 public:
  std::vector<uint32_t> downs;
  bool consumeEscape = false;
  bool OnKeyDown(LKey key) override {
    downs.push_back(key.code);
    // The comparison is on the whole code, with 53 in the top byte and the lower bits zero, so the
    // same key with a modifier bit set is recorded but not consumed.
    return consumeEscape && key.code == (53u << 24);
  }
};

using CountingWindow = LTestCommandRecorder<LWindow>;

struct Shown {
  CountingWindow window;
  // Mode 2 centres the window on the screen. The wait for activation matters because keyboard
  // focus, which several tests check, is only settled in an active window. EXPECT is used since a
  // fatal assertion can't return from a constructor.
  explicit Shown(int width = 400, int height = 300) {
    LTestApp();
    EXPECT_TRUE(window.CreateResizableWindow(width, height));
    window.ShowModeless(nullptr, 2, true);
    window.GetNativeWindow()->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.GetNativeWindow()));
  }
  // A test may already have closed the window; Destroy then finds its pointers null and skips
  // those steps.
  ~Shown() { window.Destroy(); }
};

}  // namespace

TEST(ViewsTest, AClickInAToolkitViewEndsTextEditing) {
  Shown shown;
  QWidget* edit = shown.window.CreateEdit(3, 0);
  shown.window.MoveControl(3, 10, 10, 150, 24);
  auto* view = new LCocoaPaintControlImpl(LPointRect{10, 60, 100, 50}, 4, &shown.window, shown.window.GetHandle());
  view->show();
  MouseLog log;
  view->setMouseHandler(&log);
  edit->setFocus();
  ASSERT_TRUE(edit->hasFocus());
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
  EXPECT_FALSE(edit->hasFocus());
  // The log is searched rather than compared whole, because a simulated click may also bring enter
  // or move events.
  EXPECT_NE(std::find(log.events.begin(), log.events.end(), "down"), log.events.end());
  EXPECT_NE(std::find(log.events.begin(), log.events.end(), "up"), log.events.end());
  // The log was declared after the window and so dies first, while the view still exists.
  // Detaching it keeps teardown from calling into a dead object.
  view->setMouseHandler(nullptr);
}

TEST(ViewsTest, DragFromOneViewOverAnotherHoldsBackEnterAndLeave) {
  Shown shown;
  auto* a = new LCocoaPaintControlImpl(LPointRect{10, 10, 100, 100}, 5, &shown.window, shown.window.GetHandle());
  auto* b = new LCocoaPaintControlImpl(LPointRect{200, 10, 100, 100}, 6, &shown.window, shown.window.GetHandle());
  a->show();
  b->show();
  MouseLog logA;
  MouseLog logB;
  a->setMouseHandler(&logA);
  b->setMouseHandler(&logB);
  // The events a window system delivers during such a drag, in order.
  auto send = [](QWidget* to, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    // Qt reports a move with no causing button, while the held buttons travel in the separate
    // buttons argument. A drag therefore shows up as NoButton plus a LeftButton mask.
    QMouseEvent event(type, at, to->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(to, &event);
  };
  QEnterEvent enterA(QPointF(40, 40), QPointF(40, 40), QPointF(40, 40));
  QCoreApplication::sendEvent(a, &enterA);
  send(a, QEvent::MouseButtonPress, QPointF(40, 40), Qt::LeftButton);
  send(a, QEvent::MouseMove, QPointF(60, 40), Qt::LeftButton);
  EXPECT_TRUE(a->isMouseDragging());
  EXPECT_EQ(LCocoaViewBase::draggedView(), a);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(a, &leave);
  QEnterEvent enterB(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
  QCoreApplication::sendEvent(b, &enterB);
  // Positions are relative to the first view even when the pointer has left it. That view starts
  // at (10, 10), so (250, 40) is (260, 50) in the window, which lies inside the second view's 200
  // to 300 range.
  send(a, QEvent::MouseMove, QPointF(250, 40), Qt::LeftButton);
  EXPECT_EQ(std::count(logB.events.begin(), logB.events.end(), "enter"), 0);
  EXPECT_EQ(std::count(logA.events.begin(), logA.events.end(), "leave"), 0);
  // The release ends the drag, and the leave held back until now is delivered after "up". That is
  // why "leave" closes the expected sequence although its event came before the last move.
  send(a, QEvent::MouseButtonRelease, QPointF(250, 40), Qt::NoButton);
  EXPECT_FALSE(a->isMouseDragging());
  EXPECT_EQ(LCocoaViewBase::draggedView(), nullptr);
  EXPECT_EQ(logA.events, (std::vector<std::string>{"enter", "down", "move", "up", "leave"}));
  a->setMouseHandler(nullptr);
  b->setMouseHandler(nullptr);
}

TEST(ViewsTest, EscapeGoesToTheKeyHandlerFirst) {
  // Each round builds a new window, since the unconsumed Escape sends a cancel command that can
  // close it. The handler must see the key in both rounds, and only its return value decides
  // whether the command follows.
  for (bool consume : {false, true}) {
    SCOPED_TRACE(consume);
    Shown shown;
    KeyLog keys;
    keys.consumeEscape = consume;
    shown.window.AttachKeyHandler(&keys);
    shown.window.GetWindowManager()->setCloseWindowByEsc(true);
    shown.window.GetHandle()->setFocus();
    QTest::keyClick(shown.window.GetHandle(), Qt::Key_Escape);
    EXPECT_EQ(shown.window.Count(kLCommandCancel), consume ? 0 : 1);
    EXPECT_GE(std::count(keys.downs.begin(), keys.downs.end(), 53u << 24), 1);
    // After the cancel round the window may be gone, so the handler is detached only from a live
    // one.
    if (shown.window.IsWindow()) shown.window.DetachKeyHandler(&keys);
  }
}

TEST(ViewsTest, ModifierKeysAloneGiveOneKeyDownEach) {
  Shown shown;
  KeyLog keys;
  shown.window.AttachKeyHandler(&keys);
  auto* content = static_cast<LCocoaViewBase*>(shown.window.GetHandle());
  // The current key is reached through the class, not one view, so a value could carry over from
  // an earlier test. Starting at zero makes Shift a new change.
  LCocoaViewBase::CurrentKey().code = 0;
  EXPECT_FALSE(content->handleFlagsChanged(kLKeyShift));
  EXPECT_EQ(keys.downs, (std::vector<uint32_t>{kLKeyShift}));
  keys.downs.clear();
  content->handleFlagsChanged(0);  // a release: no key-down
  // Command and Shift in one change: only Command is reported.
  content->handleFlagsChanged(kLKeyCommand | kLKeyShift);
  EXPECT_EQ(keys.downs, (std::vector<uint32_t>{kLKeyCommand}));
  shown.window.DetachKeyHandler(&keys);
}

TEST(ViewsTest, ReEnablingAContentViewKeepsDisabledChildrenDisabled) {
  Shown shown;
  QWidget* a = shown.window.CreateButton(1, "A");
  QWidget* b = shown.window.CreateButton(2, "B");
  // Disabled on its own before the content view is, so the later re-enabling has to tell this
  // state apart from the one inherited from the parent.
  b->setEnabled(false);
  auto* content = static_cast<LCocoaWindowContentView*>(shown.window.GetHandle());
  content->setToolkitEnabled(false);
  EXPECT_FALSE(a->isEnabled());
  content->setToolkitEnabled(true);
  EXPECT_TRUE(a->isEnabled());
  EXPECT_FALSE(b->isEnabled());
}

TEST(ViewsTest, ControlLookupSearchesOneGroupLevel) {
  Shown shown;
  QWidget* content = shown.window.GetHandle();
  // The tree is content, group, then tag 41 and an inner group holding tag 42. Lookup enters a
  // group directly under the content view but not a group within it, so 41 is found and 42 gives
  // null.
  auto* group = new QWidget(content);
  LSetViewControlGroup(group, true);
  auto* radio = new QWidget(group);
  LSetViewTag(radio, 41);
  auto* inner = new QWidget(group);
  LSetViewControlGroup(inner, true);
  auto* deep = new QWidget(inner);
  LSetViewTag(deep, 42);
  QWidget* button = shown.window.CreateButton(43, "Plain");
  EXPECT_EQ(LGetDlgItem(content, 41), radio);
  EXPECT_EQ(LGetDlgItem(content, 42), nullptr);
  EXPECT_EQ(LGetDlgItem(content, 43), button);
  EXPECT_EQ(LGetDlgItem(content, 44), nullptr);
  EXPECT_EQ(LGetDlgItem(nullptr, 43), nullptr);
  EXPECT_EQ(LGetParentWindowOfView(button), &shown.window);
  int x = 0, y = 0, w = 0, h = 0;
  shown.window.MoveControl(43, 30, 40, 100, 30);
  shown.window.GetControlRect(43, &x, &y, &w, &h);
  const double scale = shown.window.GetBackingScale();
  // The lookup takes pixels, so the points are multiplied by the scale: (35, 45) becomes (70, 90)
  // at scale 2. It lies 5 points inside the button's corner at (30, 40), while the second probe is
  // clear of the button and gives 0.
  EXPECT_EQ(shown.window.ControlIdAtPoint(static_cast<int>(35 * scale), static_cast<int>(45 * scale)), 43);
  EXPECT_EQ(shown.window.ControlIdAtPoint(static_cast<int>(390 * scale), static_cast<int>(290 * scale)), 0);
}

TEST(ViewsTest, ApplicationActivationCommandsAreSentOncePerChange) {
  Shown shown;
  LMacWindowManager* manager = shown.window.GetWindowManager();
  // Each command is given twice in a row and must be counted once. The state signals that follow
  // must not add to either count.
  manager->handleAppActivation(600);
  manager->handleAppActivation(600);
  manager->handleAppDeactivation(601);
  manager->handleAppDeactivation(601);
  emit qApp->applicationStateChanged(Qt::ApplicationInactive);
  emit qApp->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_EQ(shown.window.Count(600), 1);
  EXPECT_EQ(shown.window.Count(601), 1);
}

TEST(ViewsTest, CloseButtonInFullScreenLeavesItThenCloses) {
  Shown shown;
  shown.window.ToggleFullScreen();
  ASSERT_TRUE(shown.window.IsFullScreen());
  shown.window.GetNativeWindow()->close();  // the close button
  EXPECT_FALSE(shown.window.IsFullScreen());
  EXPECT_TRUE(shown.window.IsWindow());  // closing waits for the transition
  EXPECT_TRUE(LTestRunUntil([&]() { return !shown.window.IsWindow(); }, 5000));
  EXPECT_EQ(shown.window.Count(kLCommandCancel), 0);  // the close path, not a command
}

TEST(ViewsTest, SpaceAloneIsNeverAnAccelerator) {
  Shown shown;
  LKeyToCommandMap table[2];
  // The key sits in the top byte and modifiers in the lower bits. The first entry is a bare Space,
  // which must be ignored even though the table lists it; the second differs only by the Shift bit
  // and must fire.
  table[0].key.code = static_cast<uint32_t>(kLVirtualKeySpace) << 24;
  table[0].command = 700;
  table[1].key.code = (static_cast<uint32_t>(kLVirtualKeySpace) << 24) | kLKeyShift;
  table[1].command = 701;
  shown.window.SetAccelerators(table, 2);
  QWidget* native = shown.window.GetNativeWindow();
  QTest::keyClick(native, Qt::Key_Space);
  QTest::keyClick(native, Qt::Key_Space, Qt::ShiftModifier);
  EXPECT_EQ(shown.window.Count(700), 0);
  EXPECT_EQ(shown.window.Count(701), 1);
}

TEST(ViewsTest, FloatingPanelStepsDownWhileTheApplicationIsInactive) {
  Shown owner;
  LWindow panel;
  ASSERT_TRUE(panel.CreatePanelWindow(100, 80));
  panel.ShowModeless(&owner.window, 1, true);
  // The cast also proves that CreatePanelWindow built the panel class, which alone has the
  // floating state checked below.
  auto* native = dynamic_cast<LCocoaPanelImpl*>(panel.GetNativeWindow());
  ASSERT_NE(native, nullptr);
  EXPECT_TRUE(native->isFloatingPanel());
  emit qApp->applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_FALSE(native->isFloatingPanel());
  EXPECT_TRUE(native->wasVisible());
  emit qApp->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_TRUE(native->isFloatingPanel());
  // In full screen neither happens.
  panel.ToggleFullScreen();
  emit qApp->applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_TRUE(native->isFloatingPanel());
  // The panel goes before its owner, because Destroy looks up the parent window and enables it
  // again.
  panel.Destroy();
}
