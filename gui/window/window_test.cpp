/*
 * Drives toolkit windows and dialogs through a running Qt application and checks what a user or
 * caller would notice: command results, parent links, levels, full screen, theme, titles and input
 * blocking. Every test calls LTestApp() before it makes a window. DoModal returns only when the
 * dialog is over, so the modal tests hand their input to the onReady hook of a recording dialog,
 * which acts or queues work for the loop. Effects that arrive later are awaited with
 * LTestRunUntil, and windows opened without a modal loop are closed by the test itself, children
 * before parents.
 */
#include "gui/window/window.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QWindow>
#include <string>
#include <vector>

#include "gui/window/command.h"
#include "gui/window/views.h"
#include "gui/window/window_manager.h"
#include "gui/window/window_test_app.h"

namespace {

// A dialog that records what reached it and can refuse OK and Cancel.
class RecordingDialog : public LDialog {
 public:
  // The hooks in the order they ran; tests compare positions in it, so a new entry shifts what
  // they expect.
  std::vector<std::string> events;
  int cancelCommands = 0;
  bool acceptOK = true;
  bool acceptCancel = true;
  // Ends the dialog from inside OnCreate, before a modal loop can start.
  bool endInCreate = false;
  std::function<void(RecordingDialog&)> onReady;

  void OnCreate() override {
    events.push_back("create");
    if (endInCreate) EndDialog(static_cast<int32_t>(kLCommandOK));
  }
  void UpdateControls() override {
    // Updates in a row are stored as one entry. However many come between create and ready, the
    // log still reads create, update, ready.
    if (events.empty() || events.back() != "update") events.push_back("update");
  }
  void OnWindowReady() override {
    events.push_back("ready");
    if (onReady) onReady(*this);
  }
  bool OnOK() override {
    events.push_back("ok");
    return acceptOK;
  }
  bool OnCancel() override {
    events.push_back("cancel");
    return acceptCancel;
  }
  void OnCommand(uint32_t command, uint32_t detail) override {
    // Counted before the base class handles the command, so a cancel that OnCancel refuses is
    // counted too.
    if (command == kLCommandCancel) ++cancelCommands;
    LDialog::OnCommand(command, detail);
  }
};

// Fills the generated dialog. Control 10 is the edit that the Escape test sends its key to; the
// size arguments are not needed.
void AddControls(LWindow* window, unsigned, unsigned, int) {
  window->CreateEdit(10, 0);
  window->CreateOKCancelHelpButtons();
}

const LDialogGenData kGenData("Sample", 300, 120, AddControls, true);

void PressKey(QWidget* target, int key) { QTest::keyClick(target, static_cast<Qt::Key>(key)); }

// A click delivered as the window system delivers it (so modal windows
// can block it).
void ClickThroughWindowSystem(QWidget* target) {
  // The event goes to the QWindow and not to the widget, so the position has to be in window
  // coordinates. The target's window must have been shown before, as windowHandle() is null until
  // the native window exists.
  QWindow* window = target->window()->windowHandle();
  const QPoint at = target->mapTo(target->window(), target->rect().center());
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
}

// Posts work to run once the modal loop is up.
void Later(std::function<void()> work) { LPostToMainQueue(std::move(work)); }

}  // namespace

TEST(WindowTest, EscapeCancelsTheModalDialogWithOneCancelCommand) {
  LTestApp();
  RecordingDialog dialog;
  // The key is queued and not sent from the hook itself, so it arrives while the modal loop runs.
  // The captured reference stays valid because the dialog outlives DoModal.
  dialog.onReady = [](RecordingDialog& d) { Later([&d]() { PressKey(d.GetControlView(10), Qt::Key_Escape); }); };
  EXPECT_FALSE(dialog.DoModal(nullptr, kGenData));
  // Exactly one: the edit and the dialog must not both turn the same key into a cancel.
  EXPECT_EQ(dialog.cancelCommands, 1);
  EXPECT_FALSE(dialog.IsWindow());
}

TEST(WindowTest, OnlyAnAcceptedOkEndsTheDialogWithSuccess) {
  LTestApp();
  struct Case {
    const char* name;
    bool acceptOK;
    bool acceptCancel;
    std::vector<uint32_t> commands;  // sent one after another; the last ends it
    bool expected;
    int openAfterFirst;  // 1: the window must still be open after the first
  };
  // In the last two rows the first command is refused and the window has to survive it. For
  // "refused ok, then cancel", OK is turned down, the window is still open, and the cancel then
  // ends the loop with false.
  const Case cases[] = {
      {"ok", true, true, {kLCommandOK}, true, 0},
      {"cancel", true, true, {kLCommandCancel}, false, 0},
      {"refused ok, then cancel", false, true, {kLCommandOK, kLCommandCancel}, false, 1},
      {"refused cancel, then ok", true, false, {kLCommandCancel, kLCommandOK}, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingDialog dialog;
    dialog.acceptOK = c.acceptOK;
    dialog.acceptCancel = c.acceptCancel;
    bool stayedOpen = false;
    dialog.onReady = [&](RecordingDialog& d) {
      Later([&]() {
        d.SendCommand(c.commands[0]);
        // Read between the two commands, since after the last one the window is gone in every
        // case.
        stayedOpen = d.IsWindow();
        for (size_t i = 1; i < c.commands.size(); ++i) {
          // Lifts the refusal of the command about to be sent, so that the last one does end the
          // dialog and DoModal returns.
          if (c.commands[i] == kLCommandOK) d.acceptOK = true;
          if (c.commands[i] == kLCommandCancel) d.acceptCancel = true;
          d.SendCommand(c.commands[i]);
        }
      });
    };
    EXPECT_EQ(dialog.DoModal(nullptr, kGenData), c.expected);
    if (c.openAfterFirst) {
      EXPECT_TRUE(stayedOpen);
    }
  }
}

TEST(WindowTest, ReadyFollowsCreateAndTheFirstUpdate) {
  LTestApp();
  RecordingDialog dialog;
  dialog.onReady = [](RecordingDialog& d) { d.PostCommand(kLCommandOK); };
  EXPECT_TRUE(dialog.DoModal(nullptr, kGenData));
  // Stops the test before the indexing below if fewer entries were logged.
  ASSERT_GE(dialog.events.size(), 3u);
  EXPECT_EQ(dialog.events[0], "create");
  EXPECT_EQ(dialog.events[1], "update");
  EXPECT_EQ(dialog.events[2], "ready");
}

TEST(WindowTest, DialogEndedDuringCreateSkipsTheLoop) {
  LTestApp();
  RecordingDialog dialog;
  dialog.endInCreate = true;
  // The dialog was ended with the OK command, yet DoModal reports false, because no loop ran that
  // could have returned it.
  EXPECT_FALSE(dialog.DoModal(nullptr, kGenData));
  EXPECT_FALSE(dialog.IsWindow());
  // Gives a ready command still in the queue its chance to arrive, otherwise the count below would
  // prove nothing.
  QCoreApplication::processEvents();
  // The queued ready command found no window.
  EXPECT_EQ(std::count(dialog.events.begin(), dialog.events.end(), "ready"), 0);
}

TEST(WindowTest, EmptyGenDataGivesTheBottomMarginAndOnePixelWide) {
  LTestApp();
  const LDialogGenData empty("Empty", 0, 0, nullptr, true);
  LDialog dialog;
  // The margin of the cell in effect before the native window exists.
  const int margin = dialog.GetBottomMargin();
  ASSERT_TRUE(dialog.CreateFromGenData(empty));
  int width = 0;
  int height = 0;
  dialog.GetSize(&width, &height);
  // A width of no cells is raised to 1, while the height of no cells leaves just the margin.
  EXPECT_EQ(width, 1);
  EXPECT_EQ(height, margin);
  dialog.Destroy();
}

TEST(WindowTest, BottomMarginOfTheConstructionCell) {
  LTestApp();
  LDialog dialog;  // 8 by 17 points at scale 1 before any native window
  // 0.94 cells, then the button row: 1.23 cells, or taller when the text of
  // the buttons needs it.
  EXPECT_GE(dialog.GetButtonHeight(), 21);
  EXPECT_GE(dialog.GetButtonHeight(), QFontMetrics(QApplication::font()).height() + 6);
  // With the cell height of 17, 0.94 × 17 = 15.98 rounds to the 16 used here, and 1.23 × 17 =
  // 20.91 rounds to the 21 above. The button height is taken from the dialog because a larger font
  // can raise it.
  EXPECT_EQ(dialog.GetBottomMargin(), 16 + dialog.GetButtonHeight());
}

TEST(WindowTest, ChildWindowFollowsItsParentAndComesBackAfterHiding) {
  LTestApp();
  LWindow parent;
  LWindow child;
  ASSERT_TRUE(parent.CreateDialogWindow(400, 300));
  ASSERT_TRUE(child.CreatePanelWindow(100, 80));
  ASSERT_TRUE(parent.ShowModeless(nullptr, 2, true));
  ASSERT_TRUE(child.ShowModeless(&parent, 1, true));
  ASSERT_EQ(child.GetNativeWindow()->parentWindow(), parent.GetNativeWindow());

  int cx = 0, cy = 0, px = 0, py = 0;
  child.GetScreenPosition(&cx, &cy);
  parent.GetScreenPosition(&px, &py);
  parent.SetPosition(px + 37, py + 11);
  // The move reaches the child through the event loop, so it is awaited. The result is not used;
  // the position is read again below, and a failure then shows the actual numbers.
  LTestRunUntil(
      [&]() {
        int x = 0, y = 0;
        child.GetScreenPosition(&x, &y);
        return x == cx + 37;
      },
      2000);
  int nx = 0, ny = 0;
  child.GetScreenPosition(&nx, &ny);
  EXPECT_EQ(nx, cx + 37);
  EXPECT_EQ(ny, cy + 11);

  // Hiding takes the child out of its parent's list but remembers the parent, so showing it again
  // restores the link without another ShowModeless.
  child.Show(false);
  EXPECT_EQ(child.GetNativeWindow()->parentWindow(), nullptr);
  child.Show(true);
  EXPECT_EQ(child.GetNativeWindow()->parentWindow(), parent.GetNativeWindow());
  child.Destroy();
  parent.Destroy();
}

TEST(WindowTest, LevelsAndTopMost) {
  LTestApp();
  LWindow window;
  ASSERT_TRUE(window.CreatePanelWindow(100, 100));
  LWindowHandle handle = window.GetHandle();
  EXPECT_EQ(LGetWindowLevel(handle), kLWindowLevelNormal);
  // The panel starts at the normal level, so it gets the top-most mark, and Qt's stay-on-top hint
  // follows the level. Bringing it to the front then undoes all three.
  LSetWindowTopMost(handle);
  EXPECT_EQ(LGetWindowLevel(handle), kLWindowLevelFloating);
  EXPECT_TRUE(window.GetNativeWindow()->isTopMost());
  EXPECT_TRUE(window.GetNativeWindow()->windowFlags() & Qt::WindowStaysOnTopHint);
  LBringWindowToFront(handle);
  EXPECT_EQ(LGetWindowLevel(handle), kLWindowLevelNormal);
  EXPECT_FALSE(window.GetNativeWindow()->isTopMost());
  EXPECT_FALSE(window.GetNativeWindow()->windowFlags() & Qt::WindowStaysOnTopHint);
  window.SetModalPanelLevel();
  EXPECT_EQ(LGetWindowLevel(handle), kLWindowLevelModalPanel);
  window.Destroy();
}

TEST(WindowTest, HidingInFullScreenLeavesItFirst) {
  LTestApp();
  LWindow window;
  ASSERT_TRUE(window.CreateResizableWindow(200, 150));
  window.ShowModeless(nullptr, 2, true);
  window.ToggleFullScreen();
  ASSERT_TRUE(window.IsFullScreen());
  window.Show(false);
  // Both hold at once: the window no longer counts as full screen, but the transition is still
  // running.
  EXPECT_FALSE(window.IsFullScreen());
  EXPECT_TRUE(window.GetWindowManager()->isWindowTogglingFullScreen());
  // The hide waits for the end of the transition.
  EXPECT_TRUE(window.IsVisible());
  EXPECT_TRUE(LTestRunUntil([&]() { return !window.IsVisible(); }, 5000));
  EXPECT_FALSE(window.GetWindowManager()->isWindowTogglingFullScreen());
  window.Destroy();
}

TEST(WindowTest, DarkThemeOfEmbeddedPanelAndGeneratedDialogs) {
  LTestApp();
  LWindow root;
  ASSERT_TRUE(root.CreateDialogWindow(300, 200));
  LWindow panel;
  ASSERT_NE(panel.CreateEmbeddedContentView(&root, false, false), nullptr);
  EXPECT_TRUE(root.IsDark());
  EXPECT_TRUE(panel.IsDark());
  // Called on the panel alone; the root turns light because the change climbs to the window that
  // holds it.
  panel.DisableDarkTheme();
  EXPECT_FALSE(panel.IsDark());
  EXPECT_FALSE(root.IsDark());  // the window holding the panel follows
  auto* content = dynamic_cast<LCocoaWindowContentView*>(root.GetHandle());
  ASSERT_NE(content, nullptr);
  EXPECT_FALSE(content->hasDarkBackground());
  root.EnableDarkTheme();
  EXPECT_TRUE(root.IsDark());
  EXPECT_TRUE(content->hasDarkBackground());
  panel.Destroy();
  root.Destroy();
}

TEST(WindowTest, TitleOfTitledAndBorderlessWindows) {
  LTestApp();
  LWindow titled;
  LWindow borderless;
  ASSERT_TRUE(titled.CreateDialogWindow(100, 100));
  ASSERT_TRUE(borderless.CreateBorderlessWindow(100, 100, false));
  titled.SetTitle("Grüße");
  borderless.SetTitle("ignored");
  char buffer[260];
  // Bytes, not letters: three letters of one byte and two of two bytes make 7.
  EXPECT_EQ(LGetWindowTitle(titled.GetHandle(), buffer, sizeof(buffer)), 7);
  EXPECT_STREQ(buffer, "Grüße");
  EXPECT_EQ(titled.GetNativeWindow()->windowTitle(), QString::fromUtf8("Grüße"));
  // Room for two bytes and the terminator.
  EXPECT_EQ(LGetWindowTitle(titled.GetHandle(), buffer, 3), 2);
  EXPECT_STREQ(buffer, "Gr");
  // The buffer still holds "Gr" from the call before, so the empty string shows that it is cleared
  // even for a window without a title.
  EXPECT_EQ(LGetWindowTitle(borderless.GetHandle(), buffer, sizeof(buffer)), 0);
  EXPECT_STREQ(buffer, "");
  titled.Destroy();
  borderless.Destroy();
}

TEST(WindowTest, DestroyEnablesTheParentAgainAndClearsTheHandle) {
  LTestApp();
  LWindow parent;
  ASSERT_TRUE(parent.CreateDialogWindow(200, 200));
  parent.ShowModeless(nullptr, 2, true);
  LDialog child;
  ASSERT_TRUE(child.CreateDialogWindow(100, 100));
  child.ShowModeless(&parent, 1, true);
  LWindowHandle handle = child.GetHandle();
  EXPECT_EQ(LWindowFromHandle(handle), &child);
  // Disabled by hand, as no modal loop runs here to do it; closing the child has to enable the
  // parent again.
  LSetWindowEnabled(parent.GetHandle(), false);
  EXPECT_FALSE(parent.GetNativeWindow()->toolkitEnabled());
  child.Close();  // no modal loop: destroyed at once
  EXPECT_FALSE(child.IsWindow());
  EXPECT_EQ(child.GetHandle(), nullptr);
  EXPECT_TRUE(parent.GetNativeWindow()->toolkitEnabled());
  parent.Destroy();
}

TEST(WindowTest, WhileAModalDialogRunsOtherWindowsTakeNoClicksButTimersRun) {
  LTestApp();
  LTestCommandRecorder<LWindow> main;
  ASSERT_TRUE(main.CreateDialogWindow(300, 200));
  QWidget* button = main.CreateButton(61, "Main");
  main.MoveControl(61, 10, 10, 120, 30);
  main.ShowModeless(nullptr, 2, true);
  RecordingDialog dialog;
  bool timerRan = false;
  dialog.onReady = [&](RecordingDialog& d) {
    Later([&]() {
      ClickThroughWindowSystem(button);
      // The timer is started after the click and is the only thing that ends the dialog. If timers
      // stood still during the modal loop, DoModal would not return.
      QTimer::singleShot(0, [&]() {
        timerRan = true;
        d.SendCommand(kLCommandOK);
      });
    });
  };
  EXPECT_TRUE(dialog.DoModal(main.GetHandle(), kGenData));
  EXPECT_TRUE(timerRan);
  // No command from the button: the click made during the dialog was dropped and not kept for
  // later. The second click shows that the button itself works.
  EXPECT_EQ(main.Count(61), 0);
  // After the dialog the same click reaches the window.
  ClickThroughWindowSystem(button);
  EXPECT_EQ(main.Count(61), 1);
  main.Destroy();
}
