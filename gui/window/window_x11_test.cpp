// test-labels: x11
// Windows under a real X server and window manager (Xvfb with openbox).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/os/key.h"
#include "core/os/key_handler.h"
#include "core/testing/test_support.h"
#include "gui/window/geometry.h"
#include "gui/window/window.h"
#include "gui/window/window_manager.h"
#include "gui/window/window_test_app.h"
// Last: the X library's names would clash with the toolkit's.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/sys/x11/x11_test_util.h"

namespace {

class RefusingDialog : public LDialog {
 public:
  bool acceptCancel = false;
  int cancelCalls = 0;
  std::function<void()> onReady;
  bool OnCancel() override {
    ++cancelCalls;
    return acceptCancel;
  }
  void OnWindowReady() override {
    if (onReady) LPostToMainQueue(onReady);
  }
};

void AddSampleControls(LWindow* window, unsigned, unsigned, int) {
  window->CreateStaticText(1, "Name of the recording:");
  window->MoveControl(1, 20, 20, 300, 24);
  window->CreateEdit(2, 0);
  window->MoveControl(2, 20, 50, 360, 28);
  window->SetEditText(2, "Screen recording 1");
  window->CreateSeparator(9501);
  window->CreateOKCancelHelpButtons();
}

bool WindowListed(const std::string& title) {
  return movra_testing::ReadCommand("wmctrl -l").find(title) != std::string::npos;
}

}  // namespace

TEST(WindowX11Test, WindowManagerCloseIsRefusedWhileOnCancelSaysNo) {
  LTestApp("xcb");
  const std::string title = "Movra close test " + std::to_string(getpid());
  const LDialogGenData data(title.c_str(), 300, 150, AddSampleControls, true);
  RefusingDialog dialog;
  bool keptOpen = false;
  bool stillVisible = false;
  int cancelsAfterFirst = 0;
  int titleBar = 0;
  dialog.onReady = [&]() {
    ASSERT_TRUE(LTestRunUntil([&]() { return WindowListed(title); }, 10000));
    const std::string close = "wmctrl -c '" + title + "'";
    ASSERT_EQ(system(close.c_str()), 0);
    ASSERT_TRUE(LTestRunUntil([&]() { return dialog.cancelCalls >= 1; }, 10000));
    LTestRunUntil([]() { return false; }, 200);
    keptOpen = dialog.IsWindow();
    // The window manager's decoration is the title bar.
    titleBar = LGetWindowTitleBarHeight(dialog.GetHandle());
    stillVisible = dialog.GetNativeWindow() && dialog.GetNativeWindow()->isVisible() && WindowListed(title);
    cancelsAfterFirst = dialog.cancelCalls;
    // Now the dialog agrees: the same request closes it.
    dialog.acceptCancel = true;
    ASSERT_EQ(system(close.c_str()), 0);
  };
  EXPECT_FALSE(dialog.DoModal(nullptr, data));
  EXPECT_TRUE(keptOpen);
  EXPECT_TRUE(stillVisible);
  EXPECT_EQ(cancelsAfterFirst, 1);
  EXPECT_GT(titleBar, 0);
  EXPECT_EQ(dialog.cancelCalls, 2);
  EXPECT_FALSE(dialog.IsWindow());
  EXPECT_TRUE(LTestRunUntil([&]() { return !WindowListed(title); }, 10000));
}

TEST(WindowX11Test, SampleDialogDrawsItsDarkBackground) {
  LTestApp("xcb");
  const LDialogGenData data("Movra sample dialog", 400, 160, AddSampleControls, true);
  RefusingDialog dialog;
  dialog.acceptCancel = true;
  QImage shot;
  dialog.onReady = [&]() {
    LTestRunUntil([]() { return false; }, 300);
    QWidget* native = dialog.GetNativeWindow();
    // The window as the X server shows it.
    shot = native->screen()
               ->grabWindow(0, native->geometry().x(), native->geometry().y(), native->width(), native->height())
               .toImage();
    if (const char* folder = getenv("MOVRA_SCREENSHOT_DIR")) shot.save(QString(folder) + "/sample_dialog.png");
    dialog.SendCommand(kLCommandCancel);
  };
  EXPECT_FALSE(dialog.DoModal(nullptr, data));
  ASSERT_FALSE(shot.isNull());
  // The content view's dark background shows where no control sits.
  const QColor corner = shot.pixelColor(shot.width() - 3, 3);
  EXPECT_EQ(corner, QColor(75, 75, 75));
  // And the controls draw something other than the background.
  int other = 0;
  for (int y = 0; y < shot.height(); y += 2) {
    for (int x = 0; x < shot.width(); x += 2) other += shot.pixelColor(x, y) != QColor(75, 75, 75);
  }
  EXPECT_GT(other, 200);
}

namespace {

class KeyRecorder : public LKeyHandler {
 public:
  std::vector<uint32_t> downs;
  std::vector<uint32_t> characters;
  bool OnKeyDown(LKey key) override {
    downs.push_back(key.code);
    return false;
  }
  bool OnCharacter(uint32_t character) override {
    characters.push_back(character);
    return true;
  }
};

void Xdotool(const std::string& arguments) {
  const std::string command = "xdotool " + arguments;
  ASSERT_EQ(system(command.c_str()), 0) << command;
}

}  // namespace

TEST(WindowX11Test, RealKeysReachTheKeyHandlerAndTheFieldEditor) {
  LTestApp("xcb");
  const std::string title = "Movra keys test " + std::to_string(getpid());
  LTestCommandRecorder<LWindow> window;
  ASSERT_TRUE(window.CreateDialogWindow(400, 200));
  window.SetTitle(title.c_str());
  QWidget* edit = window.CreateEdit(2, 0);
  window.MoveControl(2, 20, 20, 300, 28);
  LKeyToCommandMap accelerator;
  accelerator.key.code = kLKeyCommand | 'X';
  accelerator.command = 990;
  window.SetAccelerators(&accelerator, 1);
  KeyRecorder keys;
  window.AttachKeyHandler(&keys);
  window.ShowModeless(nullptr, 2, true);
  ASSERT_TRUE(LTestRunUntil([&]() { return WindowListed(title); }, 10000));
  Xdotool("search --name '" + title + "' windowactivate --sync");
  ASSERT_TRUE(LTestRunUntil([&]() { return window.GetNativeWindow()->isActiveWindow(); }, 10000));

  // A key typed on the content view: the letter's key, then its character.
  window.GetHandle()->setFocus();
  Xdotool("key --clearmodifiers a");
  ASSERT_TRUE(LTestRunUntil([&]() { return !keys.characters.empty(); }, 10000));
  EXPECT_EQ(keys.downs.front(), static_cast<uint32_t>('A'));
  EXPECT_EQ(keys.characters.front(), static_cast<uint32_t>('a'));

  // Command-X in the focused field cuts, although the window has Command-X.
  auto* field = static_cast<QLineEdit*>(edit);
  field->setFocus();
  field->setText("cut me");
  field->selectAll();
  Xdotool("key --clearmodifiers ctrl+x");
  ASSERT_TRUE(LTestRunUntil([&]() { return field->text().isEmpty(); }, 10000));
  EXPECT_EQ(window.Count(990), 0);
  // Without the field focused the window's accelerator runs.
  window.GetHandle()->setFocus();
  Xdotool("key --clearmodifiers ctrl+x");
  EXPECT_TRUE(LTestRunUntil([&]() { return window.Count(990) == 1; }, 10000));
  window.DetachKeyHandler(&keys);
  window.Destroy();
}

namespace {

// A window's frame as the X server has it: its client area (xwininfo)
// grown by the decoration the window manager announced on it
// (_NET_FRAME_EXTENTS: left, right, top, bottom); empty while the window
// manager announced no decoration with a title bar. Read from the server,
// not from the toolkit.
QRect FrameOnServer(WId id) {
  const std::string window = std::to_string(id);
  const std::string extents = movra_testing::ReadCommand("xprop -id " + window + " _NET_FRAME_EXTENTS 2>/dev/null");
  const size_t equals = extents.find('=');
  int left = 0, right = 0, top = 0, bottom = 0;
  if (equals == std::string::npos ||
      sscanf(extents.c_str() + equals + 1, "%d, %d, %d, %d", &left, &right, &top, &bottom) != 4 || top <= 0) {
    return {};
  }
  const std::string info = movra_testing::ReadCommand("xwininfo -id " + window + " 2>/dev/null");
  int values[4] = {};
  const char* const names[4] = {"Absolute upper-left X:", "Absolute upper-left Y:", "Width:", "Height:"};
  for (int i = 0; i < 4; ++i) {
    const size_t at = info.find(names[i]);
    if (at == std::string::npos) return {};
    values[i] = atoi(info.c_str() + at + strlen(names[i]));
  }
  return QRect(values[0] - left, values[1] - top, values[2] + left + right, values[3] + top + bottom);
}

std::string Describe(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

}  // namespace

// A framed window never comes up larger than the screen's available area,
// nor partly off it, and a window the program makes larger while shown
// stays on the screen: the decoration (the title bar) included, as the X
// server has it.
TEST(WindowX11Test, WindowsComeUpAndStayInsideTheScreen) {
  LTestApp("xcb");
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  const struct {
    const char* name;
    int x, y, width, height;
  } cases[] = {{"larger than the screen", 100, 200, available.width() + 400, available.height() + 300},
               {"off the left and top edges", available.left() - 300, available.top() - 200, 500, 300},
               {"off the bottom edge", 200, available.bottom() - 100, 600, 400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LWindow window;
    ASSERT_TRUE(window.CreateDialogWindow(c.width, c.height));
    window.GetNativeWindow()->setFrameRect(QRect(c.x, c.y, c.width, c.height));
    window.ShowModeless(nullptr, 2, true);
    ASSERT_TRUE(LTestWaitUntilPlaced(window));
    QWidget* native = window.GetNativeWindow();
    // Framed by the window manager (its title bar counts) and inside. The
    // window manager frames and places the window, and the program fits it,
    // on events of their own: a generous bound only a fault reaches.
    QRect frame;
    auto framedInside = [&] {
      frame = FrameOnServer(native->winId());
      return !frame.isEmpty() && available.contains(frame);
    };
    EXPECT_TRUE(LTestRunUntil(framedInside, 30000)) << Describe(frame) << " around " << native->height();
    // Made larger than the screen while shown: back inside.
    window.SetClientSize(available.width() + 100, available.height() + 100);
    EXPECT_TRUE(LTestRunUntil([&] { return LTestWaitUntilSteady(native) && framedInside(); }, 30000))
        << Describe(frame) << " around " << native->height();
    window.Destroy();
  }
}

namespace {

// The window manager's maximised state of a window, as the X server has it.
bool MaximisedOnServer(WId id) {
  const std::string state = movra_testing::ReadCommand("xprop -id " + std::to_string(id) + " _NET_WM_STATE 2>&1");
  return state.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos &&
         state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos;
}

}  // namespace

// A maximised window asked back to its normal state gets the size the
// window manager restores, even when the window manager first moves the
// frame to the restored corner and resizes it later, and a fit to the
// screen runs in between: that fit sees the zoomed size hanging off the
// screen and must not ask for it again (the window then stayed at the
// zoomed size, no longer maximised).
TEST(WindowX11Test, ARestoredWindowKeepsTheSizeTheWindowManagerRestores) {
  LTestApp("xcb");
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  LWindow window;
  ASSERT_TRUE(window.CreateResizableWindow(600, 400));
  LCocoaWindowImpl* native = window.GetNativeWindow();
  native->setFrameRect(QRect(available.left() + 300, available.top() + 200, 600, 400));
  window.ShowModeless(nullptr, 2, true);
  ASSERT_TRUE(LTestWaitUntilPlaced(window));
  const QRect normal = native->geometry();
  native->showMaximized();
  ASSERT_TRUE(LTestRunUntil([&] { return native->width() > normal.width() && MaximisedOnServer(native->winId()); },
                            30000))
      << "not maximised";
  ASSERT_TRUE(LTestWaitUntilSteady(native));
  // The window manager's late configure: the client area at the restored
  // corner, still at the zoomed size.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const QSize zoomed = native->size();
  LTestSendConfigureNotify(display, Window(native->winId()), normal.x(), normal.y(), zoomed.width(), zoomed.height());
  XCloseDisplay(display);
  ASSERT_TRUE(LTestRunUntil([&] { return native->geometry().topLeft() == normal.topLeft(); }, 30000));
  native->showNormal();
  // A fit of the window to its screen comes before the window manager's
  // restored size (a queued one, as after each resize).
  native->keepOnScreen();
  std::string server;
  EXPECT_TRUE(LTestRunUntil(
      [&] {
        server = movra_testing::ReadCommand("xwininfo -id " + std::to_string(native->winId()) +
                                            " | grep -E 'Width|Height'");
        return !MaximisedOnServer(native->winId()) && native->size() == normal.size() &&
               server.find("Width: " + std::to_string(normal.width()) + "\n") != std::string::npos;
      },
      30000))
      << "the toolkit has " << native->width() << "x" << native->height() << ", the X server " << server;
  window.Destroy();
}
