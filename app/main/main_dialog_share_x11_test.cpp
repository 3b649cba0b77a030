// The main window's sharing on the test X server: the share strip painted
// at the right end of the toolbar's tab row and used with the mouse (a
// stand-in xdg-open logs what it is given), and the e-mail of a recent
// recording (command 2368) through the SMTP stand-in on 127.0.0.1, with
// the recipient typed as a user would.
// test-labels: x11 pulse net ffmpeg
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/main/main_dialog.h"
#include "app/main/main_window_test_support.h"
#include "app/main/message_box.h"
#include "app/options/output_naming.h"
#include "app/share/share_strip_control.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/message_box.h"
#include "gui/window/window_test_app.h"
#include "net/net_test_support.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

constexpr const char* kAddress = "www.kovsoftware.com%2Fcapture";

class MainDialogShareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs the X server of the test services";
    LTestApp("xcb");
    home = PrepareTestHome("movra-main-share");
    StoreRecordingPresets({{"CaptureSound", "0"}});
    videos = home + "/recordings";
    mkdir(videos.c_str(), 0700);
    SettingsSetDefaultRecordFolder(videos.c_str());
    // The browser: a stand-in that logs its argument count and arguments.
    const std::string bin = home + "/bin";
    mkdir(bin.c_str(), 0700);
    opened = home + "/opened.txt";
    WriteFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> '" + opened + "'\n");
    chmod((bin + "/xdg-open").c_str(), 0700);
    setenv("PATH", (bin + ":/usr/local/bin:/usr/bin:/bin").c_str(), 1);
    LSetMessageBoxHook([this](LMessageBoxRequest& request) {
      boxes.push_back(request.title + ": " + request.text);
      return 1;
    });
    LMessageBoxSetTestHook([this](LMessageBoxInfo& info) {
      boxes.push_back(std::string(info.messageText) + ": " + info.informativeText.GetText());
      return 1;
    });
  }
  void TearDown() override {
    ShutDownMainWindow(window);
    LSetMessageBoxHook(nullptr);
    LMessageBoxSetTestHook({});
  }
  void Open() {
    window = std::make_unique<MainDialog>();
    window->CreateAndShow();
    ASSERT_TRUE(window->IsWindow());
    ASSERT_TRUE(LTestWaitUntilPlaced(*window));
    ASSERT_TRUE(LTestRunUntil([&] { return window->IsStartupDone(); }, 20000));
  }
  // The centre (or a point) of strip button index in screen points.
  QPoint ButtonPoint(int index, double fx, double fy) {
    ShareStripControl* strip = window->GetShareStrip();
    const ShareLinkItem& item = strip->strip.Items()[size_t(index)];
    const double scale = strip->GetBackingScale() > 0 ? strip->GetBackingScale() : 1;
    const int size = strip->GetStripHeight();
    const double x = strip->strip.right + item.x + fx * size, y = strip->strip.top + item.y + fy * size;
    return strip->GetView()->mapToGlobal(QPoint(int(x / scale), int(y / scale)));
  }
  static std::string At(QPoint p) { return std::to_string(p.x()) + " " + std::to_string(p.y()); }

  std::string home, videos, opened;
  std::vector<std::string> boxes;
  std::unique_ptr<MainDialog> window;
};

TEST_F(MainDialogShareTest, TheStripIsPaintedInTheToolbarAndAClickOpensItsPage) {
  Open();
  ShareStripControl* strip = window->GetShareStrip();
  ASSERT_NE(strip, nullptr);
  ASSERT_TRUE(LTestRunUntil([&] { return strip->GetView()->isVisible(); }, 20000));
  // Inside the toolbar's tab row, at its right end, clear of the tabs.
  QWidget* bar = window->GetControlView(kCtlToolBar);
  ASSERT_NE(bar, nullptr);
  const QRect stripRect(strip->GetView()->mapToGlobal(QPoint(0, 0)), strip->GetView()->size());
  const QRect barRect(bar->mapToGlobal(QPoint(0, 0)), bar->size());
  EXPECT_TRUE(barRect.contains(stripRect)) << barRect.x() << "," << barRect.y() << " " << stripRect.x() << ","
                                           << stripRect.y();
  EXPECT_GT(stripRect.left(), barRect.center().x());
  EXPECT_EQ(strip->strip.Items().size(), 4u);

  // The buttons on the screen, each in its own colour (rightmost first).
  const QRgb colours[] = {qRgb(0x00, 0x77, 0xb5), qRgb(0x1d, 0xa1, 0xf2), qRgb(0x3b, 0x59, 0x98),
                          qRgb(0x42, 0x67, 0xb2)};
  ASSERT_TRUE(LTestRunUntil([&] { return strip->GetView()->isVisible() && !strip->GetView()->visibleRegion().isEmpty(); },
                            20000));
  QImage screen;
  const auto painted = [&] {
    LRunLoopPumpEvents();
    screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    for (int i = 0; i < 4; ++i) {
      const QRgb pixel = screen.pixel(ButtonPoint(i, 0.5, 0.12));
      if (std::abs(qRed(pixel) - qRed(colours[i])) + std::abs(qGreen(pixel) - qGreen(colours[i])) +
              std::abs(qBlue(pixel) - qBlue(colours[i])) >
          40)
        return false;
    }
    return true;
  };
  EXPECT_TRUE(LTestRunUntil(painted, 20000));
  if (const char* folder = getenv("MOVRA_TEST_SCREENSHOTS")) {
    EXPECT_TRUE(screen.copy(barRect).save(QString(folder) + "/main_share_strip.png"));
  }

  // Pressed on Twitter and released on LinkedIn: nothing opens. Then a
  // click on Twitter opens its page, one argument for the browser.
  LTestXdotool("mousemove --sync " + At(ButtonPoint(1, 0.5, 0.5)) + " mousedown 1");
  ASSERT_TRUE(LTestRunUntil([&] { return strip->strip.pressed == 1; }, 20000));
  LTestXdotool("mousemove --sync " + At(ButtonPoint(0, 0.5, 0.5)));
  // Off the pressed button it shows released.
  ASSERT_TRUE(LTestRunUntil([&] { return !strip->strip.Items()[1].pressed; }, 20000));
  LTestXdotool("mouseup 1");
  ASSERT_TRUE(LTestRunUntil([&] { return strip->strip.pressed == -1; }, 20000));
  EXPECT_EQ(strip->lastCommand, -1);
  LTestXdotool("mousemove --sync " + At(ButtonPoint(1, 0.5, 0.5)) + " click 1");
  ASSERT_TRUE(LTestRunUntil([&] { return !ReadFile(opened).empty(); }, 30000));
  EXPECT_EQ(strip->lastCommand, 9311);
  EXPECT_EQ(ReadFile(opened), "1\n" + ShareCommandUrl(9311, kAddress) + "\n");
  EXPECT_EQ(ShareCommandUrl(9311, kAddress).rfind("https://twitter.com/?status=I%20just%20downloaded", 0), 0u)
      << ShareCommandUrl(9311, kAddress);
  // The hovered button's tooltip.
  EXPECT_EQ(strip->GetView()->toolTip().toStdString(), "Share Movra on Twitter");
}

// A click on a strip button leaves the mouse to the rest of the window:
// the menu bar still opens under a click, for every button.
TEST_F(MainDialogShareTest, AfterAStripClickTheMenuBarStillOpens) {
  Open();
  ShareStripControl* strip = window->GetShareStrip();
  ASSERT_NE(strip, nullptr);
  ASSERT_TRUE(LTestRunUntil([&] { return strip->GetView()->isVisible(); }, 20000));
  auto* bar = window->GetNativeWindow()->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  ASSERT_FALSE(bar->actions().isEmpty());
  const QRect title = bar->actionGeometry(bar->actions()[0]);
  const QPoint titlePoint = bar->mapToGlobal(title.center());
  for (int button = 0; button < 4; ++button) {
    SCOPED_TRACE(button);
    LTestXdotool("mousemove --sync " + At(ButtonPoint(button, 0.5, 0.5)) + " click 1");
    ASSERT_TRUE(LTestRunUntil([&] { return ReadCommand("grep -c . '" + opened + "'") != "0\n" &&
                                           strip->strip.pressed == -1 && strip->lastCommand >= 0; },
                              30000));
    strip->lastCommand = -1;
    LTestXdotool("mousemove --sync " + At(titlePoint) + " click 1");
    const bool opens = LTestRunUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; },
                                     20000);
    if (button == 0) {
      const QRect frame = window->GetNativeWindow()->frameGeometry();
      const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
      if (const char* binary = getenv("MOVRA_BINARY_DIR")) {
        const QString folder = QString(binary) + "/test-screenshots";
        QDir().mkpath(folder);
        screen.copy(frame.adjusted(0, 0, 0, 200)).save(folder + "/share_strip_then_menu.png");
      }
    }
    ASSERT_TRUE(opens) << "the menu bar did not open after a click on strip button " << button;
    LTestXdotool("key --clearmodifiers Escape");
    ASSERT_TRUE(LTestRunUntil([] { return QApplication::activePopupWidget() == nullptr; }, 20000));
  }
}

// The Share button's list holds the recordings of the folder, each once
// and with its extension: not the text Video To Text wrote beside one, nor
// an empty file or a folder.
TEST_F(MainDialogShareTest, TheShareListShowsEachRecordingOnceWithItsExtension) {
  for (const char* name : {"meeting.mp4", "meeting.webm"}) WriteFile(videos + "/" + name, "not empty");
  WriteFile(videos + "/meeting.txt", "the words of the meeting");
  WriteFile(videos + "/empty.mp4", "");
  mkdir((videos + "/notes").c_str(), 0700);
  Open();
  QTimer closer;
  closer.setInterval(50);
  QObject::connect(&closer, &QTimer::timeout, [] {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  });
  const auto titles = [&] {
    closer.start();
    window->OnCommand(2367, 0);
    closer.stop();
    std::vector<std::string> shown;
    for (const LStatusMenuItem& item : window->GetLastPopupMenu())
      if (item.command >= 2368 && item.command <= 2372) shown.push_back(item.title);
    std::sort(shown.begin(), shown.end());
    return shown;
  };
  EXPECT_EQ(titles(), (std::vector<std::string>{"meeting.mp4", "meeting.webm"}));
  // A recording that went leaves the list; one that came joins it.
  ASSERT_EQ(unlink((videos + "/meeting.webm").c_str()), 0);
  WriteFile(videos + "/demo.mov", "not empty");
  EXPECT_EQ(titles(), (std::vector<std::string>{"demo.mov", "meeting.mp4"}));
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(MainDialogShareTest, EmailOfARecentRecordingShowsItsSuccessInTheInfoBar) {
  const std::string clip = videos + "/meeting.mp4";
  ASSERT_EQ(ReadCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=160x120:r=10:d=1 -c:v libx264 "
                        "-pix_fmt yuv420p '" +
                        clip + "' 2>&1"),
            "");
  const std::string mail = home + "/mail";
  mkdir(mail.c_str(), 0700);
  movra_net_testing::Server smtp;
  ASSERT_TRUE(smtp.Start({"/usr/bin/python3", "../../net/testdata/smtp_server.py", mail}, "port "));
  for (const auto& [key, value] : std::vector<std::pair<const char*, std::string>>{
           {"SetViewed", "1"},
           {"UseAppleMail", "0"},
           {"UseSendMail", "0"},
           {"UseSMTPHost", "1"},
           {"UseSSL", "0"},
           {"SMTPDownSend", "0"},
           {"ReplyToEmail", "me@example.org"},
           {"MailSMTPHost", "127.0.0.1:" + std::to_string(smtp.port)}})
    ASSERT_TRUE(LUserSettingSetString("Email", key, value.c_str()));
  Open();
  // The recipient typed into the dialog, then Return.
  bool typed = false;
  int waited = 0;
  QTimer user;
  QObject::connect(&user, &QTimer::timeout, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog || dialog->windowTitle() != "Send Video By Email" || !dialog->isVisible()) return;
    // A dialog that did not take the keys within a minute is closed, so
    // that the test ends.
    if (typed) {
      if (++waited > 600) dialog->close();
      return;
    }
    typed = true;
    const std::string found = ReadCommand("xdotool search --onlyvisible --name '^Send Video By Email$' | head -1");
    LTestXdotool("windowactivate --sync " + found.substr(0, found.find('\n')) +
                 " type --delay 20 you@example.org");
    LTestXdotool("key --clearmodifiers Return");
  });
  user.start(100);
  window->OnCommand(2368, 0);
  user.stop();
  EXPECT_TRUE(typed);
  ASSERT_NE(window->GetInfoBar(), nullptr);
  EXPECT_EQ(window->GetInfoBar()->GetMessage(), "Email Successfully Sent! ");
  const std::string message = ReadFile(mail + "/msg-1.eml");
  EXPECT_NE(message.find("Subject: Movra Video"), std::string::npos) << message.substr(0, 1000);
  EXPECT_NE(message.find("Content-Disposition: attachment; filename=\"meeting.mp4\""), std::string::npos);
  EXPECT_EQ(Setting("EmailTo"), "you@example.org");
}

}  // namespace
