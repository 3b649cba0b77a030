// How the main window looks and what it says, on the test X server with its
// window manager, used as a user uses it: the status icon in a tray started
// after the program, the tip after a whole-screen recording, the selection
// map after a region was drawn, the format list's longest name (closed and
// open), the previous selections of the menu bar, where the arrow buttons'
// menus open, and the dark look of menus and message boxes. What is checked
// is read from the screen (pixels of a screen grab, geometry of what shows,
// visible texts).
// test-labels: x11 pulse ffmpeg
// Each test in a process of its own: a recording and a tray left by one
// must not change what the next one finds on the screen.
// test-shards: 8
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/library/recordings_panel.h"
#include "app/main/main_dialog.h"
#include "app/main/main_window_test_support.h"
#include "app/main/message_box.h"
#include "app/options/app_settings.h"
#include "app/options/output_naming.h"
#include "app/panels/output_option_panel.h"
#include "app/panels/recording_area_panel.h"
#include "app/panels/selection_map.h"
#include "core/os/display.h"
#include "media/video/window_list.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/paint/gui_font.h"
#include "gui/paint/info_bar.h"
#include "gui/paint/tabbed_toolbar.h"
#include "gui/theme/dark_style.h"
#include "gui/window/window_test_app.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

// The screen's pixels in a rectangle of global coordinates (the test
// server's scale is 1): what the X server shows there, whichever window.
QImage GrabScreen(const QRect& r) {
  return QGuiApplication::primaryScreen()
      ->grabWindow(0, r.x(), r.y(), r.width(), r.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

QRect GlobalRect(QWidget* widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); }

double MeanLuminance(const QImage& image) {
  double sum = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) sum += qGray(image.pixel(x, y));
  return image.width() * image.height() > 0 ? sum / (image.width() * image.height()) : 0;
}

int CountNear(const QImage& image, QColor want, int tolerance) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - want.red()) <= tolerance && std::abs(c.green() - want.green()) <= tolerance &&
          std::abs(c.blue() - want.blue()) <= tolerance)
        ++n;
    }
  return n;
}

int CountBrighterThan(const QImage& image, int level) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += qGray(image.pixel(x, y)) > level;
  return n;
}

// Keeps a picture for a person to look at after the run.
void Keep(const QImage& image, const char* name) {
  const char* binary = getenv("MOVRA_BINARY_DIR");
  const std::string folder = std::string(binary ? binary : "..") + "/test-screenshots";
  mkdir(folder.c_str(), 0755);
  image.save(QString::fromStdString(folder + "/look-" + name + ".png"));
}

// The visible pop-up menu of the program, if any.
QMenu* OpenPopup() {
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  return menu && menu->isVisible() ? menu : nullptr;
}

// A pop-up menu opened by a click and run in a loop of its own: its screen
// rectangle and its picture, taken from a timer while it stands, then the
// menu is closed.
struct PopupSeen {
  QRect geometry;
  QImage picture;
  std::vector<std::string> items;
};

class LookTest : public MainWindowTestBase {
 protected:
  void SetUp() override {
    SetUpMainWindowTest("movra-main-look", {{"WarnShortMovie", "0"}, {"MinimizeOnScreenCapture", "0"}});
    LInstallDarkTheme();  // the program's own look, as it installs it at start
  }
  void TearDown() override {
    MainWindowTestBase::TearDown();
    tray.reset();
  }
  void Open(bool waitForPreview = false) { OpenMainWindow(window, waitForPreview); }
  // A left click at a point of a widget, once it stopped moving.
  static void Click(QWidget* widget, QPoint at) {
    LTestWaitUntilSteady(widget);
    const QPoint p = widget->mapToGlobal(at);
    LTestXdotool("mousemove --sync " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " click 1");
  }
  static void ClickCentre(QWidget* widget) { Click(widget, widget->rect().center()); }
  // Clicks, and looks at the pop-up menu the click opens (closed again
  // after the look).
  PopupSeen ClickForPopup(const std::function<void()>& click) {
    PopupSeen seen;
    bool done = false;
    QTimer look;
    look.setInterval(50);
    QObject::connect(&look, &QTimer::timeout, [&] {
      QMenu* menu = OpenPopup();
      if (!menu || done) return;
      // Once it stands where the window system put it.
      const QRect now = GlobalRect(menu);
      if (now != seen.geometry) {
        seen.geometry = now;
        return;
      }
      seen.picture = GrabScreen(seen.geometry);
      for (QAction* a : menu->actions()) seen.items.push_back(a->isSeparator() ? "-" : a->text().toStdString());
      done = true;
      menu->close();
    });
    look.start();
    click();
    EXPECT_TRUE(LTestRunUntil([&] { return done; }, 20000)) << "no menu opened";
    look.stop();
    EXPECT_TRUE(LTestRunUntil([] { return OpenPopup() == nullptr; }, 10000));
    return seen;
  }
  void StartTray() { tray = std::make_unique<LTestTray>(); }
  // Opens the window, the format list showing "Android device (480P)" when
  // choose, and narrows the window to its least width: the output panel in
  // outputPanel, its format list in formatList.
  void OpenAtTheLeastWidth(bool choose) {
    Open();
    outputPanel = window->GetOutputOptionPanel();
    ASSERT_NE(outputPanel, nullptr);
    formatList = qobject_cast<QComboBox*>(outputPanel->GetControlView(kOutputCtlFormatList));
    ASSERT_NE(formatList, nullptr);
    const int index = formatList->findText("Android device (480P)");
    ASSERT_GE(index, 0);
    if (choose) outputPanel->SelectFormatIndex(index);
    QWidget* native = window->GetNativeWindow();
    native->resize(native->minimumWidth(), native->height());
    ASSERT_TRUE(LTestRunUntil([&] { return native->width() == native->minimumWidth(); }, 10000));
  }

  std::unique_ptr<LTestTray> tray;
  OutputOptionPanel* outputPanel = nullptr;
  QComboBox* formatList = nullptr;
};

}  // namespace

// A tray started after the program (an XEmbed tray: no status notifier host
// runs) gets the program's icon: the recording state's grey disc with its
// light ring shows in it.
TEST_F(LookTest, AnXEmbedTrayStartedLaterShowsTheStatusIcon) {
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "the test server has a tray";
  Open();
  EXPECT_FALSE(window->HasStatusItem());
  StartTray();
  ASSERT_TRUE(LTestRunUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20000)) << "no tray";
  QRect icon;
  ASSERT_TRUE(LTestRunUntil(
      [&] {
        icon = window->GetStatusItemGeometry();
        return icon.isValid() && icon.width() > 0 && window->HasStatusItem();
      },
      20000))
      << "the tray got no icon";
  // Drawn: the idle disc (90, 90, 90) inside a light ring.
  QImage shot;
  ASSERT_TRUE(LTestRunUntil(
      [&] {
        // Where the tray has put it by now (it may report the icon before
        // it placed it).
        icon = window->GetStatusItemGeometry();
        shot = GrabScreen(icon);
        return CountNear(shot, QColor(90, 90, 90), 10) >= 40 && CountNear(shot, QColor(230, 230, 230), 25) >= 10;
      },
      10000))
      << CountNear(shot, QColor(90, 90, 90), 10) << " grey, " << CountNear(shot, QColor(230, 230, 230), 25)
      << " light pixels at " << icon.x() << "," << icon.y();
  Keep(GrabScreen(QRect(icon.x() - 40, icon.y() - 4, icon.width() + 80, icon.height() + 8)), "tray-icon");
}

// A whole-screen recording sends the floating controls to the icon with the
// window: after the stop (the window restored, the quick stop) the tip says
// that, not that they appear during recording.
TEST_F(LookTest, TheTipAfterAWholeScreenRecordingSaysWhereTheControlsWent) {
  LRectangle screen;
  LGetDisplayRect(1, screen);
  SettingsSetScreenCaptureRect(&screen);
  for (const SettingPreset& p : {SettingPreset{"MinimizeOnScreenCapture", "1"},
                                 SettingPreset{"ShowFloatingControl", "1"}, SettingPreset{"FullScreenSelected", "1"}})
    ASSERT_TRUE(LUserSettingSetString("Settings", p.key, p.value));
  ASSERT_TRUE(LUserSettingSetString("InfoBar", "FloatingControlInfobarCount", "0"));
  Open(true);
  ASSERT_FALSE(window->HasStatusItem());
  window->SendCommand(kCmdRecordButton);
  ASSERT_TRUE(WaitRecording(*window, true));
  ASSERT_TRUE(LTestRunUntil([&] { return window->GetNativeWindow()->isMinimized(); }, 10000))
      << "the controls stayed in the picture";
  LTestRunUntil([&] { return window->GetElapsedMs() >= 1000; }, 30000);
  // Brought back from the window manager's list: the quick stop.
  LTestXdotool("windowactivate " + WindowId(*window));
  ASSERT_TRUE(WaitRecording(*window, false)) << "the restore did not stop";
  QWidget* view = window->GetControlView(kCtlInfoBar);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(LTestRunUntil([&] { return view->isVisible() && !window->GetNativeWindow()->isMinimized(); }, 20000));
  LInfoBar* bar = window->GetInfoBar();
  ASSERT_NE(bar, nullptr);
  const std::string shown = view->toolTip().toStdString();
  EXPECT_EQ(shown, bar->GetMessage());
  EXPECT_EQ(shown,
            "The floating controls went to the icon: the whole screen was recorded. Restore the window to stop.");
  EXPECT_EQ(bar->GetButton(0).text, "Movra Settings");
  // The whole text shows beside its button: not shortened, it keeps at
  // least its margin of a character and the two gaps (2 and 1.25) before the
  // button; a shortened one is centred in less.
  ASSERT_TRUE(LTestRunUntil([&] { return !bar->GetButton(0).area.IsEmpty(); }, 10000));
  LGuiFont font;
  font.Create(nullptr, false, false, 0, kLGuiSystemFontSize);
  const double natural = QFontMetricsF(font.GetQFont(view)).horizontalAdvance(QString::fromStdString(shown));
  EXPECT_LE(natural + 4.25 * window->GetCharWidthPixels(), bar->GetButton(0).area.left + 2)
      << "the tip is cut in a bar " << view->width() << " wide";
  Keep(GrabScreen(GlobalRect(window->GetNativeWindow())), "tip-after-stop");
}

// With the whole screen chosen (the Full Screen button) the map reads "Full
// screen"; once a region is chosen (a region drawn earlier, from Screen
// Capture > Previous Selections) it shows the region's dashed rectangle.
TEST_F(LookTest, TheSelectionMapShowsAChosenRegionNotFullScreen) {
  ASSERT_TRUE(LUserSettingSetString("Settings", "Zoom", "100"));
  // The map without the desktop's picture behind it, which shows no words
  // (a variant otherwise drawn at random for a new home).
  ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "DdcxMOVRABgimageselmapoff"));
  ASSERT_TRUE(LUserSettingSetString("Selections", "Item 1", "Selected Area: 100,150; 320 x 160"));
  ASSERT_TRUE(LUserSettingSetString("Selections", "Count", "1"));
  Open();
  LPaintControlSelectionMap* map = window->GetSelectionMap();
  ASSERT_NE(map, nullptr);
  QWidget* mapView = window->GetControlView(kCtlSelectionMap);
  RecordingAreaSelectPanel* area = window->GetRecordingAreaPanel();
  ASSERT_NE(area, nullptr);
  ActivateForKeys(*window);
  ClickCentre(area->GetControlView(kAreaCmdThisDisplay));
  ASSERT_TRUE(
      LTestRunUntil([&] { return mapView->isVisible() && std::string(map->GetShownText()) == "Full screen"; }, 30000))
      << "shown \"" << map->GetShownText() << "\", map visible " << mapView->isVisible() << ", FullScreenSelected "
      << Setting("FullScreenSelected") << ", button at " << GlobalRect(area->GetControlView(kAreaCmdThisDisplay)).x()
      << "," << GlobalRect(area->GetControlView(kAreaCmdThisDisplay)).y() << " visible "
      << area->GetControlView(kAreaCmdThisDisplay)->isVisible();
  const QColor dashes(0, 191, 255);
  EXPECT_LT(CountNear(GrabScreen(GlobalRect(mapView)), dashes, 30), 10) << "a rectangle under the words";
  // The region from the menu bar (the whole screen is entry 1 now).
  auto* bar = window->GetNativeWindow()->findChild<QMenuBar*>("movraMenuBar");
  ASSERT_NE(bar, nullptr);
  QAction* screenCapture = nullptr;
  for (QAction* a : bar->actions())
    if (a->text() == "Screen Capture") screenCapture = a;
  ASSERT_NE(screenCapture, nullptr);
  ActivateForKeys(*window);
  Click(bar, bar->actionGeometry(screenCapture).center());
  QMenu* menu = nullptr;
  ASSERT_TRUE(LTestRunUntil([&] { return (menu = OpenPopup()) != nullptr; }, 10000));
  QAction* item = nullptr;
  for (QAction* a : menu->actions())
    if (a->text().startsWith("Previous Selections")) item = a;
  ASSERT_TRUE(item && item->menu());
  Click(menu, menu->actionGeometry(item).center());
  QMenu* sub = item->menu();
  ASSERT_TRUE(LTestRunUntil([&] { return sub->isVisible(); }, 10000));
  QAction* region = nullptr;
  for (QAction* a : sub->actions())
    if (a->text() == "Selected Area: 100,150; 320 x 160") region = a;
  ASSERT_NE(region, nullptr);
  LTestWaitUntilSteady(sub);
  Click(sub, sub->actionGeometry(region).center());
  ASSERT_TRUE(LTestRunUntil([&] { return Setting("ScreenCaptureLeft") == "100"; }, 10000))
      << Setting("ScreenCaptureLeft");
  ASSERT_EQ(Setting("FullScreenSelected"), "0");
  QImage shot;
  EXPECT_TRUE(LTestRunUntil(
      [&] {
        shot = GrabScreen(GlobalRect(mapView));
        return std::string(map->GetShownText()).empty() && CountNear(shot, dashes, 30) >= 20;
      },
      10000))
      << "the map shows \"" << map->GetShownText() << "\", " << CountNear(shot, dashes, 30) << " dash pixels";
  Keep(shot, "selection-map-region");
}

// The countdown at the window's least size: "Recording in" and the digit
// show whole, nothing of the window over them (the screen shows the
// countdown's white text on its dark grey at both).
TEST_F(LookTest, TheCountdownAtTheLeastSizeShowsItsWordsAndDigitWhole) {
  ASSERT_TRUE(LUserSettingSetString("Settings", "DisplayCountdownTimer", "1"));
  ASSERT_TRUE(LUserSettingSetString("Settings", "CountdownDuration", "8"));
  Open(true);
  QWidget* native = window->GetNativeWindow();
  native->resize(native->minimumSize());
  ASSERT_TRUE(LTestRunUntil([&] { return native->size() == native->minimumSize(); }, 10000));
  LTestWaitUntilSteady(native);
  auto* countdown = window->GetHandle()->findChild<QWidget*>("movraCountdown");
  ASSERT_NE(countdown, nullptr);
  window->SendCommand(kCmdRecordButton);
  ASSERT_TRUE(LTestRunUntil([&] { return countdown->isVisible() && window->IsCountdownBusy(); }, 20000));
  std::vector<QLabel*> texts;
  for (QLabel* label : countdown->findChildren<QLabel*>()) texts.push_back(label);
  ASSERT_EQ(texts.size(), 2u);
  std::sort(texts.begin(), texts.end(), [](QLabel* a, QLabel* b) { return a->y() < b->y(); });
  EXPECT_EQ(texts[0]->text().toStdString(), "Recording in");
  QImage shot;
  bool whole = false;
  // While the count runs (a busy machine lays the window out again meanwhile).
  for (int i = 0; i < 30 && !whole && window->IsCountdownBusy(); ++i) {
    LTestRunUntil([] { return false; }, 100);
    whole = true;
    shot = GrabScreen(GlobalRect(window->GetNativeWindow()));
    for (QLabel* label : texts) {
      // Inside the countdown and tall enough for its text.
      const QRect r = label->geometry();
      whole = whole && r.top() >= 0 && r.bottom() < countdown->height() && r.height() >= label->sizeHint().height() &&
              countdown->rect().contains(r);
      // On top where it is: what the screen shows at its middle is it.
      const QPoint middle = label->mapToGlobal(label->rect().center());
      QWidget* at = QApplication::widgetAt(middle);
      whole = whole && (at == label || at == countdown);
      // The screen: the white text on the countdown's grey.
      const QImage part = GrabScreen(GlobalRect(label));
      whole = whole && CountNear(part, QColor(255, 255, 255), 40) >= 10 && CountNear(part, QColor(43, 43, 43), 6) >= 50;
    }
  }
  Keep(shot, "countdown-least-size");
  EXPECT_TRUE(whole) << "the countdown's texts are covered or cut";
}

// The longest name of the format list (a device preset) shows whole in the
// list at the window's least width: the list is wide enough for it beside
// its arrow, and the buttons after it stay clear of it.
TEST_F(LookTest, TheFormatListShowsTheLongestNameWhole) {
  ASSERT_NO_FATAL_FAILURE(OpenAtTheLeastWidth(true));
  QComboBox* list = formatList;
  LTestWaitUntilSteady(list);
  const double charW = window->GetCharWidthPixels();
  const QFontMetrics metrics(list->font());
  int widest = 0;
  for (int i = 0; i < list->count(); ++i) widest = std::max(widest, metrics.horizontalAdvance(list->itemText(i)));
  // The title starts a character in; the arrow box takes 2.5 at the right.
  EXPECT_GE(list->width(), widest + int(3.5 * charW)) << list->width() << " for " << widest;
  for (int id : {int(kOutputCmdEncoderOptions), int(kOutputCmdVideoOptions), int(kOutputCmdSettingsMenu)}) {
    QWidget* button = outputPanel->GetControlView(id);
    if (!button || !button->isVisible()) continue;
    EXPECT_GE(button->geometry().left(), list->geometry().right()) << id;
  }
  // On screen: the list's text reaches past where a cut name ended (the
  // pointer away, so no tip covers the list).
  const QRect desktop = QGuiApplication::primaryScreen()->geometry();
  LTestXdotool("mousemove --sync " + std::to_string(desktop.right() - 2) + " " + std::to_string(desktop.bottom() - 2));
  LTestRunUntil([] { return false; }, 1500);
  const QImage shot = GrabScreen(GlobalRect(list));
  Keep(shot, "format-list");
  const int textEnd = int(charW) + metrics.horizontalAdvance("Android device (480P)");
  int lastText = 0;
  for (int x = 0; x < shot.width() - int(2.5 * charW); ++x)
    for (int y = 2; y < shot.height() - 2; ++y)
      if (qGray(shot.pixel(x, y)) > 200) lastText = x;
  EXPECT_NEAR(lastText, textEnd, 3 + charW / 2);
}

// The format list opened with a click at the window's least width shows
// every name whole (the device presets' names were shortened in the
// middle): all start at one place, so each ends as far right of where the
// shortest ends as its text is longer.
TEST_F(LookTest, TheOpenFormatListShowsEveryNameWhole) {
  ASSERT_NO_FATAL_FAILURE(OpenAtTheLeastWidth(false));
  QComboBox* list = formatList;
  ActivateForKeys(*window);
  // A release that reaches a list opened on a loaded machine late is taken
  // as a choice of the row under the pointer, and the list closes: the user
  // clicks again.
  QAbstractItemView* view = list->view();
  for (int click = 0; click < 3 && !view->isVisible(); ++click) {
    LTestWaitUntilSteady(list);
    ClickScreenAt(list->mapToGlobal(list->rect().center()));
    LTestRunUntil([&] { return view->isVisible(); }, 3000);
  }
  ASSERT_TRUE(view->isVisible()) << "the list did not open";
  LTestWaitUntilSteady(view->window());
  // Past the moment the window's first tip would show: no tip covers an
  // open list.
  LTestRunUntil([] { return false; }, 1500);
  const QImage shot = GrabScreen(GlobalRect(view->viewport()));
  Keep(shot, "format-list-open");
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->isVisible() && top->windowType() == Qt::ToolTip) {
      EXPECT_FALSE(top->geometry().intersects(GlobalRect(view->viewport()))) << "a tip covers the open list";
    }
  }
  const QFontMetrics metrics(list->font());
  // Each name's advance and the last column of its row that holds text.
  struct Row {
    std::string text;
    int advance, end;
  };
  std::vector<Row> rows;
  for (int row = 0; row < list->count(); ++row) {
    const QString text = list->itemText(row);
    const QRect r = view->visualRect(list->model()->index(row, 0)).intersected(shot.rect());
    if (text.isEmpty() || r.height() < 8) continue;
    // Text: far from the row's own colour near its right end (greyed names
    // are lighter than enabled ones).
    const int background = qGray(shot.pixel(r.right() - 4, r.center().y()));
    int end = -1;
    for (int y = r.top() + 2; y < r.bottom() - 1; ++y)
      for (int x = r.left(); x < r.right() - 4; ++x)
        if (std::abs(qGray(shot.pixel(x, y)) - background) > 60) end = std::max(end, x);
    rows.push_back({text.toStdString(), metrics.horizontalAdvance(text), end});
  }
  LTestXdotool("key --clearmodifiers Escape");
  EXPECT_TRUE(LTestRunUntil([&] { return !view->isVisible(); }, 10000));
  ASSERT_GE(rows.size(), 3u);
  const Row& shortest =
      *std::min_element(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.advance < b.advance; });
  bool android = false;
  for (const Row& row : rows) {
    android = android || row.text == "Android device (480P)";
    EXPECT_NEAR(row.end - shortest.end, row.advance - shortest.advance, 3) << "\"" << row.text << "\" is cut";
  }
  EXPECT_TRUE(android) << "the device presets are not in the open list";
}

// A window chosen in the recording area is at once in Screen Capture >
// Previous Selections of the menu bar, as in the Home tab's list.
TEST_F(LookTest, AChosenWindowIsInPreviousSelectionsAtOnce) {
  QProcess term;
  term.start("xterm", {"-class", "MovraLookTerm", "-T", "look probe", "-geometry", "40x8+60+60", "-e", "sleep", "60"});
  ASSERT_TRUE(term.waitForStarted());
  struct Stop {
    QProcess& p;
    ~Stop() {
      p.kill();
      p.waitForFinished();
    }
  } stop{term};
  int32_t number = 0;
  ASSERT_TRUE(LTestRunUntil([&] {
    for (const LWindowListEntry& entry : LGetOnScreenWindows())
      if (std::string(entry.windowName) == "look probe") number = entry.number;
    return number != 0;
  }));
  Open();
  RecordingAreaSelectPanel* area = window->GetRecordingAreaPanel();
  ASSERT_NE(area, nullptr);
  // What the window selector's OK hands on.
  area->ApplyChosenWindow(number);
  const auto previous = area->BuildPreviousSelectionsMenu();
  ASSERT_FALSE(previous.empty());
  EXPECT_EQ(previous[0].title, "MovraLookTerm - look probe");
  // The menu bar: Screen Capture, then the submenu, opened with the mouse.
  auto* bar = window->GetNativeWindow()->findChild<QMenuBar*>("movraMenuBar");
  ASSERT_NE(bar, nullptr);
  LRunLoopPumpEvents();
  QAction* screenCapture = nullptr;
  for (QAction* a : bar->actions())
    if (a->text() == "Screen Capture") screenCapture = a;
  ASSERT_NE(screenCapture, nullptr);
  ActivateForKeys(*window);
  Click(bar, bar->actionGeometry(screenCapture).center());
  QMenu* menu = nullptr;
  ASSERT_TRUE(LTestRunUntil([&] { return (menu = OpenPopup()) != nullptr; }, 10000));
  QAction* item = nullptr;
  for (QAction* a : menu->actions())
    if (a->text().startsWith("Previous Selections")) item = a;
  ASSERT_NE(item, nullptr);
  ASSERT_NE(item->menu(), nullptr);
  Click(menu, menu->actionGeometry(item).center());
  QMenu* sub = item->menu();
  ASSERT_TRUE(LTestRunUntil([&] { return sub->isVisible(); }, 10000)) << "the submenu did not open";
  std::vector<std::string> titles;
  for (QAction* a : sub->actions())
    if (a->isVisible()) titles.push_back(a->text().toStdString());
  Keep(GrabScreen(GlobalRect(window->GetNativeWindow()).united(GlobalRect(sub))), "previous-selections");
  LTestXdotool("key --clearmodifiers Escape Escape");
  ASSERT_FALSE(titles.empty()) << "Previous Selections is empty";
  EXPECT_EQ(titles[0], "MovraLookTerm - look probe");
}

// The arrows of Region, Full Screen and Previous open their menus under
// their own buttons, and the recordings' Convert button under Convert.
TEST_F(LookTest, ArrowMenusOpenUnderTheirOwnButtons) {
  char folder[260] = {};
  SettingsGetDefaultRecordFolder(folder);
  ASSERT_EQ(MakeRedToneClip(std::string(folder) + "/clip.mp4"), "");
  Open();
  RecordingAreaSelectPanel* area = window->GetRecordingAreaPanel();
  ASSERT_NE(area, nullptr);
  const struct {
    int arrow, button;
  } arrows[] = {{kAreaCmdDrawOnDisplayMenu, kAreaCmdDraw},
                {kAreaCmdDisplayMenu, kAreaCmdThisDisplay},
                {kAreaCmdPreviousMenu, kAreaCmdPrevious}};
  ASSERT_TRUE(LUserSettingSetString("Selections", "Item 1", "Selected Area: 10,20; 300 x 200"));
  ASSERT_TRUE(LUserSettingSetString("Selections", "Count", "1"));
  for (const auto& a : arrows) {
    SCOPED_TRACE(a.arrow);
    QWidget* arrow = area->GetControlView(a.arrow);
    QWidget* button = area->GetControlView(a.button);
    ASSERT_TRUE(LTestRunUntil([&] { return arrow->isVisible() && arrow->isEnabled(); }));
    ActivateForKeys(*window);
    const PopupSeen seen = ClickForPopup([&] { ClickCentre(arrow); });
    const QRect under = GlobalRect(button);
    EXPECT_EQ(seen.geometry.left(), under.left()) << "the menu's left edge";
    EXPECT_NEAR(seen.geometry.top(), under.bottom() + 1, 2) << "the menu's top";
  }
  // Convert on the recordings tab: the menu under Convert, not Save As.
  window->ShowRecordingsView(true);
  MovraRecordingsPanel* list = nullptr;
  ASSERT_TRUE(LTestRunUntil(
      [&] {
        list = window->GetRecordingsListPanel();
        return list && list->GetListViewRowCount(MovraRecordingsPanel::kListId) == 1;
      },
      30000));
  list->SelectListViewRow(MovraRecordingsPanel::kListId, 0);
  LTabbedToolBar& toolbar = window->GetToolBar();
  QWidget* toolbarView = toolbar.GetPrivate()->GetView();
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(toolbar.GetButtonRect(2707, &x, &y, &w, &h));
  int sx = 0, sy = 0, sw = 0, sh = 0;
  ASSERT_TRUE(toolbar.GetButtonRect(2712, &sx, &sy, &sw, &sh));
  ASSERT_NE(x, sx);
  // The toolbar's rectangles are in pixels of the window's content.
  QWidget* content = window->GetHandle();
  const QPoint convertTopLeft = content->mapToGlobal(QPoint(x, y));
  ActivateForKeys(*window);
  const PopupSeen seen = ClickForPopup([&] {
    const QPoint at = content->mapToGlobal(QPoint(x + w / 2, y + h / 2));
    LTestWaitUntilSteady(toolbarView);
    LTestXdotool("mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
  });
  EXPECT_EQ(seen.geometry.left(), convertTopLeft.x()) << "Save As is at " << content->mapToGlobal(QPoint(sx, 0)).x();
  EXPECT_NEAR(seen.geometry.top(), convertTopLeft.y() + h, 2);
  EXPECT_EQ(seen.items, (std::vector<std::string>{"Video", "Audio"}));
}

// The dark window's menus (the menu bar's and a button's pop-up) and its
// message boxes are dark: a dark body with light text.
TEST_F(LookTest, MenusAndMessageBoxesOfTheDarkWindowAreDark) {
  Open();
  auto* bar = window->GetNativeWindow()->findChild<QMenuBar*>("movraMenuBar");
  ASSERT_NE(bar, nullptr);
  QAction* file = nullptr;
  for (QAction* a : bar->actions())
    if (a->text() == "File") file = a;
  ASSERT_NE(file, nullptr);
  ActivateForKeys(*window);
  Click(bar, bar->actionGeometry(file).center());
  QMenu* menu = nullptr;
  ASSERT_TRUE(LTestRunUntil([&] { return (menu = OpenPopup()) != nullptr; }, 10000));
  LTestWaitUntilSteady(menu);
  LRunLoopPumpEvents();
  const QImage fileMenu = GrabScreen(GlobalRect(menu));
  Keep(fileMenu, "file-menu");
  LTestXdotool("key --clearmodifiers Escape");
  ASSERT_TRUE(LTestRunUntil([] { return OpenPopup() == nullptr; }, 10000));
  EXPECT_LT(MeanLuminance(fileMenu), 110) << "a light menu bar menu";
  EXPECT_GT(CountBrighterThan(fileMenu, 200), 50) << "no light text";

  RecordingAreaSelectPanel* area = window->GetRecordingAreaPanel();
  ASSERT_NE(area, nullptr);
  ActivateForKeys(*window);
  const PopupSeen seen = ClickForPopup([&] { ClickCentre(area->GetControlView(kAreaCmdDisplayMenu)); });
  Keep(seen.picture, "display-menu");
  EXPECT_LT(MeanLuminance(seen.picture), 110) << "a light pop-up menu";
  EXPECT_GT(CountBrighterThan(seen.picture, 200), 20) << "no light text";

  // A message box over the window, as the program shows one.
  LSetMessageBoxHook(nullptr);
  const char* answers = getenv("MOVRA_TEST_ANSWERS");
  const std::string savedAnswers = answers ? answers : "";
  unsetenv("MOVRA_TEST_ANSWERS");
  QImage boxPicture;
  bool looked = false;
  QTimer look;
  look.setInterval(100);
  QRect last;
  QObject::connect(&look, &QTimer::timeout, [&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(top);
      if (!box || !box->isVisible() || looked) continue;
      const QRect now = GlobalRect(box);
      if (now != last) {
        last = now;
        return;
      }
      boxPicture = GrabScreen(now);
      looked = true;
      if (QAbstractButton* ok = box->buttons().value(0)) ok->click();
    }
  });
  look.start();
  LMessageBoxRequest request{"The recording folder is not writable.", "Movra", "", {"OK"}, 0, false};
  LShowMessageBox(window.get(), request);
  look.stop();
  if (!savedAnswers.empty()) setenv("MOVRA_TEST_ANSWERS", savedAnswers.c_str(), 1);
  ASSERT_TRUE(looked) << "no box showed";
  Keep(boxPicture, "message-box");
  EXPECT_LT(MeanLuminance(boxPicture), 110) << "a light message box";
  EXPECT_GT(CountBrighterThan(boxPicture, 200), 50) << "no light text";
}
