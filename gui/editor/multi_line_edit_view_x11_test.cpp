// test-labels: x11
// The editor on the X server: cut, copy and paste through the clipboard,
// exchanged with another X client (xclip), and a dark dialog holding it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QPushButton>
#include <QScreen>
#include <cstdlib>
#include <string>

#include "gui/editor/multi_line_edit_view.h"
#include "gui/theme/dark_style.h"
#include "gui/theme/dark_view.h"
#include "gui/window/window_manager.h"
#include "gui/window/window_test_app.h"

namespace {

void Xdotool(const std::string& arguments) {
  const std::string command = "xdotool " + arguments;
  ASSERT_EQ(system(command.c_str()), 0) << command;
}

// Real keys (they carry the server's time, which taking the clipboard needs).
TEST(MultiLineEditViewX11, ClipboardRoundTripWithAnotherProgram) {
  LTestApp("xcb");
  LMultiLineEditView view(nullptr, 8, 16);
  const std::string title = "Movra editor clipboard " + std::to_string(getpid());
  view.setWindowTitle(QString::fromStdString(title));
  view.resize(300, 120);
  view.show();
  view.Editor().SetText("first line\nsecond \xC3\xA9t\xC3\xA9");
  Xdotool("search --sync --name '" + title + "' windowactivate --sync");
  ASSERT_TRUE(LTestRunUntil([&] { return view.isActiveWindow(); }));
  view.setFocus();

  // Paste what another program put on the clipboard (it serves it from the
  // background until we take the clipboard back).
  LTestRunXclip({"-selection", "clipboard", "-i"}, QByteArray("pasted \xE2\x82\xAC"));
  view.Editor().SetCaret(0, false);
  Xdotool("key --clearmodifiers ctrl+v");
  ASSERT_TRUE(LTestRunUntil([&] { return view.Editor().GetText().rfind("pasted ", 0) == 0; }));
  EXPECT_EQ(view.Editor().GetText(),
            "pasted \xE2\x82\xAC"
            "first line\nsecond \xC3\xA9t\xC3\xA9");

  // Copy a selection; the other program reads it.
  const QByteArray second("second \xC3\xA9t\xC3\xA9");
  view.Editor().SetCaret(view.Editor().GetText().size() - 12, false);
  view.Editor().SetCaret(view.Editor().GetText().size(), true);
  Xdotool("key --clearmodifiers ctrl+c");
  EXPECT_TRUE(LTestRunUntil([&] { return LTestRunXclip({"-selection", "clipboard", "-o"}) == second; }));

  // Cut removes it and leaves it on the clipboard.
  LTestRunXclip({"-selection", "clipboard", "-i"}, QByteArray("other"));
  Xdotool("key --clearmodifiers ctrl+x");
  ASSERT_TRUE(LTestRunUntil([&] {
    return view.Editor().GetText() ==
           "pasted \xE2\x82\xAC"
           "first line\n";
  }));
  EXPECT_TRUE(LTestRunUntil([&] { return LTestRunXclip({"-selection", "clipboard", "-o"}) == second; }));
}

// A dark dialog with the editor, as the X server shows it.
TEST(MultiLineEditViewX11, DarkDialogOnTheScreen) {
  LTestApp("xcb");
  LInstallDarkTheme();
  LWindow window;
  ASSERT_TRUE(window.CreateDialogWindow(360, 220));
  QWidget* content = window.GetHandle();
  auto* edit = new LMultiLineEditView(content, 8, 16);
  edit->setGeometry(10, 10, 340, 140);
  edit->Editor().SetText("Dear team,\n\nthe recording of today's meeting is attached.\tRegards");
  auto* box = new QCheckBox(QStringLiteral("Attach the recording"), content);
  box->setGeometry(10, 160, 200, 20);
  box->setChecked(true);
  auto* send = new QPushButton(QStringLiteral("Send"), content);
  send->setGeometry(260, 186, 90, 24);
  LEnableDarkThemeRecursive(content, true);
  window.Show(true);
  QWidget* top = window.GetNativeWindow();
  ASSERT_TRUE(
      LTestRunUntil([&] { return top->isVisible() && top->windowHandle() && top->windowHandle()->isExposed(); }));
  QImage shot;
  const QPoint editAt = edit->mapTo(top, QPoint(300, 120));
  ASSERT_TRUE(LTestRunUntil([&] {
    shot = top->screen()->grabWindow(top->winId()).toImage();
    return !shot.isNull() && shot.pixel(editAt) == QColor(48, 48, 48).rgb();
  }));
  // The window's background and the editor's text on the screen.
  EXPECT_EQ(shot.pixel(355, 215), QColor(75, 75, 75).rgb());
  int white = 0;
  for (int x = 20; x < 120; ++x) white += shot.pixel(edit->mapTo(top, QPoint(x, 24))) == qRgb(255, 255, 255);
  EXPECT_GT(white, 3);
  if (const char* dir = getenv("MOVRA_SCREENSHOT_DIR")) {
    top->screen()->grabWindow(0).save(QString::fromUtf8(dir) + "/screen-dark-dialog.png");
  }
  window.Destroy();
}

}  // namespace
