// The recordings view of the main window as a user opens it from the
// toolbar, with a few short recordings in the home's video folder: every
// column's title and every format and size shows whole (nothing cut to
// "..."), and the toolbar's overflow button opens its menu as a framed
// pop-up below the toolbar whose edge stands out from the list beneath it
// on the screen, in the dark look and in the light one. Tab from the list
// goes round what the view shows, never to the controls it covers, and
// Ctrl+L there runs the command the File menu shows it for.
// test-labels: x11 pulse ffmpeg
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QWindow>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/library/recordings_panel.h"
#include "app/main/main_dialog.h"
#include "app/main/main_window_test_support.h"
#include "app/main/message_box.h"
#include "core/testing/test_support.h"
#include "gui/paint/tabbed_toolbar.h"
#include "gui/theme/dark_style.h"
#include "gui/theme/theme_colours.h"
#include "gui/window/window_test_app.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

// The relative luminance of a screen colour and the contrast of two colours
// (1 to 21), as the accessibility guidelines define them; 3 is the least a
// control's outline needs against what lies next to it.
double Luminance(QRgb c) {
  const auto channel = [](int v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}
double Contrast(QRgb a, QRgb b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How clearly a pop-up's edge stands out on the screen: at every pixel of
// its outermost ring (corners left out), the stronger contrast of that
// pixel or the one inside it against what lies just outside; the weakest
// of these, and where it was. What lies outside is the median (by
// luminance) of the nine outside pixels centred there along the edge, so
// that a glyph's stroke cut by the edge counts as the text it is part of,
// not as the ground beneath.
struct EdgeLook {
  double weakest = 1e9;
  std::string where;
};
EdgeLook LookAtEdge(const QImage& screen, const QRect& popup) {
  EdgeLook look;
  const auto at = [&](const QPoint& ring, const QPoint& out, const char* side) {
    if (!screen.rect().contains(out)) return;
    const QPoint in = ring + (ring - out);
    const QPoint along = out.x() == ring.x() ? QPoint(1, 0) : QPoint(0, 1);
    std::vector<QRgb> near;
    for (int i = -4; i <= 4; ++i)
      if (screen.rect().contains(out + i * along)) near.push_back(screen.pixel(out + i * along));
    std::sort(near.begin(), near.end(), [](QRgb a, QRgb b) { return Luminance(a) < Luminance(b); });
    const QRgb o = near[near.size() / 2];
    const double c = std::max(Contrast(screen.pixel(ring), o), Contrast(screen.pixel(in), o));
    if (c >= look.weakest) return;
    look.weakest = c;
    char text[160];
    snprintf(text, sizeof text, "%s side at (%d, %d): ring #%06x, inside #%06x, beneath #%06x", side, ring.x(),
             ring.y(), screen.pixel(ring) & 0xffffff, screen.pixel(in) & 0xffffff, o & 0xffffff);
    look.where = text;
  };
  for (int x = popup.left() + 1; x < popup.right(); ++x) {
    at(QPoint(x, popup.top()), QPoint(x, popup.top() - 1), "top");
    at(QPoint(x, popup.bottom()), QPoint(x, popup.bottom() + 1), "bottom");
  }
  for (int y = popup.top() + 1; y < popup.bottom(); ++y) {
    at(QPoint(popup.left(), y), QPoint(popup.left() - 1, y), "left");
    at(QPoint(popup.right(), y), QPoint(popup.right() + 1, y), "right");
  }
  return look;
}

// Whether the screen shows the widget as it paints itself (its outermost
// ring and the row across its middle).
bool ShowsPainted(const QImage& screen, QWidget* widget) {
  const QImage painted = widget->grab().toImage();
  const QRect place = widget->geometry();
  if (painted.size() != place.size() || !screen.rect().contains(place)) return false;
  for (int x = 0; x < place.width(); ++x)
    for (int y : {0, place.height() / 2, place.height() - 1})
      if ((painted.pixel(x, y) & 0xffffff) != (screen.pixel(place.left() + x, place.top() + y) & 0xffffff))
        return false;
  for (int y = 0; y < place.height(); ++y)
    for (int x : {0, place.width() - 1})
      if ((painted.pixel(x, y) & 0xffffff) != (screen.pixel(place.left() + x, place.top() + y) & 0xffffff))
        return false;
  return true;
}

using CommandLog = CommandLoggingWindow;

// Counts the releases of one key the program receives: once a key's release
// came, the press before it has been handled.
class KeyReleases : public QObject {
 public:
  explicit KeyReleases(int key) : m_key(key) { QApplication::instance()->installEventFilter(this); }
  ~KeyReleases() override { QApplication::instance()->removeEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Counted once, where the event first arrives: at the window the X
    // server sent it to, whichever widget then takes it.
    if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == m_key &&
        !static_cast<QKeyEvent*>(event)->isAutoRepeat() && qobject_cast<QWindow*>(watched))
      ++count;
    return false;
  }

 private:
  int m_key;
};

// The title of any window, dialog or pop-up the program opens meanwhile,
// closed at once: a key that pressed a button beneath does not stop the
// test.
class ModalWatch {
 public:
  ModalWatch() {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->isVisible()) m_before.push_back(top);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      QWidget* opened = QApplication::activeModalWidget();
      if (!opened) opened = QApplication::activePopupWidget();
      for (QWidget* top : QApplication::topLevelWidgets())
        if (!opened && top->isVisible() && top->windowType() != Qt::ToolTip &&
            std::find(m_before.begin(), m_before.end(), top) == m_before.end())
          opened = top;
      if (!opened) return;
      titles.push_back(opened->windowTitle().toStdString() + "|" + opened->metaObject()->className());
      opened->close();
    });
    m_timer.start(50);
  }
  std::vector<std::string> titles;

 private:
  std::vector<QWidget*> m_before;
  QTimer m_timer;
};

class RecordingsViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp("xcb");
    home = PrepareTestHome("movra-recordings-view");
    StoreRecordingPresets({{"ShowFloatingControl", "0"}, {"CaptureSound", "0"}});
    LSetMessageBoxHook([this](LMessageBoxRequest& request) {
      boxes.push_back(request.title + ": " + request.text);
      return 1;
    });
    // Short recordings of a few hundred kilobytes and of a few megabytes.
    const std::string folder = home + "/Videos/Movra";
    ASSERT_EQ(ReadCommand("mkdir -p '" + folder + "' 2>&1"), "");
    const struct {
      const char* name;
      const char* rate;
    } kFiles[] = {{"Untitled 1.mp4", "2M"}, {"Untitled 2.mp4", "12M"}, {"Untitled 3.mkv", "3M"}};
    for (const auto& f : kFiles) {
      int status = 0;
      const std::string out = ReadCommand(
          std::string("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=640x360:r=25:d=2 -c:v libx264 -b:v ") +
              f.rate + " -pix_fmt yuv420p '" + folder + "/" + f.name + "' 2>&1",
          &status);
      ASSERT_EQ(status, 0) << out;
    }
  }
  void TearDown() override {
    ShutDownMainWindow(window);
    LSetMessageBoxHook(nullptr);
  }
  void ClickAt(int x, int y) {
    const QPoint p = window->GetNativeWindow()->mapToGlobal(QPoint(x, y));
    LTestXdotool("mousemove --sync " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " click 1");
  }
  // Clicks the toolbar's Recordings button: the view lists the three
  // recordings.
  void ShowRecordings() {
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(window->GetToolBar().GetButtonRect(kCmdShowRecordings, &x, &y, &w, &h));
    LTestXdotool("windowactivate --sync " + WindowId(*window));
    ClickAt(x + w / 2, y + h / 2);
    ASSERT_TRUE(LTestRunUntil([&] { return ShownList() && ShownList()->model()->rowCount() == 3; }, 30000))
        << "the recordings view did not list the three recordings";
  }
  // The shown list of the recordings view.
  QTreeView* ShownList() {
    for (QTreeView* list : window->GetNativeWindow()->findChildren<QTreeView*>())
      if (list->isVisible() && list->model() && list->model()->columnCount() >= 6) return list;
    return nullptr;
  }

  std::string home;
  std::vector<std::string> boxes;
  std::unique_ptr<CommandLog> window;
};

TEST_F(RecordingsViewTest, TitlesFormatsAndSizesShowWholeAndTheOverflowMenuIsAPopUp) {
  OpenMainWindow(window);
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(window->GetToolBar().GetButtonRect(kCmdShowRecordings, &x, &y, &w, &h));
  LTestXdotool("windowactivate --sync " + WindowId(*window));
  ClickAt(x + w / 2, y + h / 2);
  QTreeView* list = nullptr;
  ASSERT_TRUE(LTestRunUntil([&] { return (list = ShownList()) && list->model()->rowCount() == 3; }, 30000))
      << "the recordings view did not list the three recordings";
  // Laid out and painted once.
  LTestRunUntil([] { return false; }, 500);
  KeepScreenshot("recordings-view-columns");
  QHeaderView* header = list->header();
  const QFontMetricsF titleMetrics(header->font());
  const int headerMargin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  const int sortMark = header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
  for (int column = 0; column < header->count(); ++column) {
    if (header->isSectionHidden(column)) continue;
    const QString title = list->model()->headerData(column, Qt::Horizontal).toString();
    // The title beside a sort mark, within the header's margins.
    EXPECT_LE(titleMetrics.horizontalAdvance(title) + 2 * headerMargin + sortMark, header->sectionSize(column))
        << "the title \"" << title.toStdString() << "\" is cut";
  }
  // The cells as the list elides them: the text room is the cell less the
  // view's text margins.
  const QFontMetrics metrics(list->font());
  const int textMargin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
  for (int column : {1, 3}) {
    for (int row = 0; row < 3; ++row) {
      const QModelIndex index = list->model()->index(row, column);
      const QString text = index.data().toString();
      ASSERT_FALSE(text.isEmpty()) << row << ", " << column;
      const int room = list->visualRect(index).width() - 2 * textMargin;
      EXPECT_EQ(metrics.elidedText(text, Qt::ElideRight, room).toStdString(), text.toStdString())
          << "cut in column " << column;
    }
  }
  // The chevron at the toolbar's right end lists the buttons left out, in
  // a pop-up menu of its own right below the toolbar's row of buttons. The
  // menu runs its own loop inside the click: a timer looks at it there and
  // closes it.
  std::vector<std::string> items;
  QRect popup;
  bool seen = false;
  QTimer watch;
  watch.setInterval(50);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || seen || !menu->isVisible()) return;
    seen = true;
    popup = menu->geometry();
    for (QAction* a : menu->actions()) items.push_back(a->text().section('\t', 0, 0).toStdString());
    KeepScreenshot("recordings-view-overflow");
    menu->close();
  });
  watch.start();
  for (int attempt = 0; attempt < 3 && !seen; ++attempt) {
    ClickAt(window->GetNativeWindow()->width() - 12, y + h / 2);
    LTestRunUntil([&] { return seen; }, 10000);
  }
  watch.stop();
  ASSERT_TRUE(seen) << "the overflow menu did not open";
  EXPECT_NE(std::find(items.begin(), items.end(), "Burn"), items.end());
  const QPoint rowBottom = window->GetNativeWindow()->mapToGlobal(QPoint(0, y + h));
  EXPECT_GE(popup.top(), rowBottom.y() - 1) << "the menu covers the toolbar";
  EXPECT_LE(popup.right(), window->GetNativeWindow()->frameGeometry().right()) << "right-aligned with the toolbar";
  EXPECT_TRUE(LTestRunUntil([&] { return !QApplication::activePopupWidget(); }, 10000));
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// The window at its smallest, the chevron's pop-up over the list and the
// selected row: on the screen its edge stands out from what lies beneath it
// all round, in the program's dark look and in its light one. The screen is
// read once it shows the pop-up as painted, and kept.
TEST_F(RecordingsViewTest, TheOverflowMenuStandsOutFromTheListBeneathIt) {
  // The program's own look, as its start installs it.
  LInstallDarkTheme();
  struct DarkAgain {
    ~DarkAgain() { LSetDarkThemeEnabled(true); }
  } darkAgain;
  OpenMainWindow(window);
  QWidget* top = window->GetNativeWindow();
  // Made as small as the window manager lets a user make it.
  LTestXdotool("windowsize " + WindowId(*window) + " 200 200");
  ASSERT_TRUE(LTestRunUntil([&] { return top->size() == top->minimumSize(); }, 30000))
      << top->width() << "x" << top->height();
  LTestWaitUntilSteady(top);
  // The row of buttons, where the chevron is.
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(window->GetToolBar().GetButtonRect(kCmdShowRecordings, &x, &y, &w, &h));
  ShowRecordings();
  QTreeView* list = ShownList();
  list->setCurrentIndex(list->model()->index(0, 0));
  const char* binary = getenv("MOVRA_BINARY_DIR");
  const std::string folder = std::string(binary ? binary : "..") + "/test-screenshots/";
  for (const bool dark : {true, false}) {
    SCOPED_TRACE(dark ? "dark look" : "light look");
    LSetDarkThemeEnabled(dark);
    LTestRunUntil([] { return false; }, 300);
    const std::string name = dark ? "recordings-view-overflow-dark" : "recordings-view-overflow-light";
    QRect popup;
    QImage screen;
    int looks = 0;
    bool done = false;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu || done || !menu->isVisible()) return;
      // The screen is looked at until it shows the pop-up painted.
      KeepScreenshot(name);
      screen = QImage(QString::fromStdString(folder + name + ".png")).convertToFormat(QImage::Format_RGB32);
      if (!ShowsPainted(screen, menu) && ++looks < 100) return;
      popup = menu->geometry();
      done = true;
      menu->close();
    });
    watch.start();
    for (int attempt = 0; attempt < 3 && !done; ++attempt) {
      ClickAt(top->width() - 12, y + h / 2);
      LTestRunUntil([&] { return done; }, 20000);
    }
    watch.stop();
    ASSERT_TRUE(done) << "the overflow menu did not open";
    ASSERT_LT(looks, 100) << "the screen never showed the pop-up as painted";
    EXPECT_TRUE(LTestRunUntil([&] { return !QApplication::activePopupWidget(); }, 10000));
    // The pop-up lies over the list and its selected row.
    ASSERT_TRUE(popup.intersects(QRect(list->viewport()->mapToGlobal(QPoint(0, 0)), list->viewport()->size())));
    const EdgeLook look = LookAtEdge(screen, popup);
    EXPECT_GE(look.weakest, 3.0) << "the pop-up's edge blends into what lies beneath it: " << look.where << " (see "
                                 << folder << name << ".png)";
  }
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// Tab from the list, as a user goes on from the recordings: every stop of
// the keyboard focus is a control the screen shows (in the view, or the
// toolbar above it), none of the Home page's controls the view lies over,
// and the round comes back to the list. Space on a stop outside the list
// runs no command of the main window. The screen is kept at each stop.
// Once the view goes, the Home page's controls are Tab stops again.
TEST_F(RecordingsViewTest, TabGoesRoundWhatTheViewShowsNotWhatItCovers) {
  OpenMainWindow(window);
  ShowRecordings();
  QTreeView* list = ShownList();
  QWidget* view = window->GetRecordingsListPanel()->GetOuterView();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->isAncestorOf(list));
  // The user clicks the first recording: the list has the keyboard.
  const QRect first = list->visualRect(list->model()->index(0, 0));
  const QPoint click = list->viewport()->mapTo(window->GetNativeWindow(), first.center());
  ClickAt(click.x(), click.y());
  ASSERT_TRUE(LTestRunUntil([&] { return QApplication::focusWidget() == list; }, 10000))
      << "the click left the focus on "
      << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
  ActivateForKeys(*window);
  QWidget* top = window->GetNativeWindow();
  // Where the view lies in the window.
  const QRect covered(view->mapTo(top, QPoint(0, 0)), view->size());
  const auto describe = [](QWidget* w) {
    if (!w) return std::string("nothing");
    return std::string(w->metaObject()->className()) + " \"" + w->objectName().toStdString() + "\" at " +
           std::to_string(w->x()) + "," + std::to_string(w->y());
  };
  ModalWatch modals;
  KeyReleases tabs(Qt::Key_Tab), spaces(Qt::Key_Space);
  int stops = 0;
  bool round = false;
  for (int press = 0; press < 40 && !round; ++press) {
    const int before = tabs.count;
    LTestXdotool("key --clearmodifiers Tab");
    ASSERT_TRUE(LTestRunUntil([&] { return tabs.count > before; }, 10000)) << "Tab " << press << " did not arrive";
    LRunLoopPumpEvents();
    QWidget* focus = QApplication::focusWidget();
    if (focus == list) {
      round = true;
      break;
    }
    ++stops;
    KeepScreenshot("recordings-view-tab-" + std::to_string(stops));
    ASSERT_NE(focus, nullptr) << "Tab " << press << " left no focus";
    const QRect place(focus->mapTo(top, QPoint(0, 0)), focus->size());
    const bool beneath = !view->isAncestorOf(focus) && focus != view && place.intersects(covered);
    EXPECT_TRUE(focus->isVisible() && focus->window() == top && !beneath)
        << "Tab " << press << " took the focus to " << describe(focus) << ", which the recordings view covers";
    // Space on the stop: no command of the main window, no dialog.
    window->commands.clear();
    const int spaced = spaces.count;
    const size_t opened = modals.titles.size();
    LTestXdotool("key --clearmodifiers space");
    // Handled once its release came, or once it opened a window (which
    // takes the release).
    ASSERT_TRUE(LTestRunUntil([&] { return spaces.count > spaced || modals.titles.size() > opened; }, 10000))
        << "Space did not arrive";
    LRunLoopPumpEvents();
    EXPECT_TRUE(window->commands.empty()) << "Space on " << describe(focus) << " ran command "
                                          << window->commands.front();
    EXPECT_TRUE(window->IsRecordingsViewShown()) << "Space on " << describe(focus) << " left the view";
  }
  EXPECT_TRUE(round) << "Tab did not come back to the list after " << stops << " stops";
  KeepScreenshot("recordings-view-tab-round");
  EXPECT_TRUE(modals.titles.empty()) << modals.titles.front();
  // Escape leaves the view: the Home page's controls are in the Tab chain
  // again (the format's list among them).
  LTestXdotool("key --clearmodifiers Escape");
  ASSERT_TRUE(LTestRunUntil([&] { return !window->IsRecordingsViewShown(); }, 10000)) << "Escape left the view up";
  bool format = false;
  for (int press = 0; press < 40 && !format; ++press) {
    const int before = tabs.count;
    LTestXdotool("key --clearmodifiers Tab");
    ASSERT_TRUE(LTestRunUntil([&] { return tabs.count > before; }, 10000)) << "Tab " << press << " did not arrive";
    LRunLoopPumpEvents();
    QWidget* focus = QApplication::focusWidget();
    format = focus && qobject_cast<QComboBox*>(focus) && focus->isVisible();
  }
  EXPECT_TRUE(format) << "Tab on the Home page never reached the format's list";
  KeepScreenshot("recordings-view-tab-home");
  EXPECT_TRUE(modals.titles.empty()) << modals.titles.front();
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// Ctrl+L typed in the list runs Manage Recordings, as the File menu shows
// it, and never the list's Email; nothing shows Ctrl+L for another command
// (the list's context menu, the Email button's tip and its overflow item).
TEST_F(RecordingsViewTest, CtrlLInTheListRunsManageRecordingsAsTheMenuShows) {
  OpenMainWindow(window);
  ShowRecordings();
  QTreeView* list = ShownList();
  const QRect first = list->visualRect(list->model()->index(0, 0));
  const QPoint row = list->viewport()->mapTo(window->GetNativeWindow(), first.center());
  ClickAt(row.x(), row.y());
  ASSERT_TRUE(LTestRunUntil([&] { return QApplication::focusWidget() == list; }, 10000));
  ActivateForKeys(*window);
  auto modals = std::make_unique<ModalWatch>();
  KeyReleases ls(Qt::Key_L);
  window->commands.clear();
  LTestXdotool("key --clearmodifiers ctrl+l");
  // Handled once its release came, or once it opened a dialog (which takes
  // the release).
  ASSERT_TRUE(LTestRunUntil([&] { return ls.count > 0 || !modals->titles.empty(); }, 10000))
      << "Ctrl+L did not arrive";
  EXPECT_EQ(std::count(window->commands.begin(), window->commands.end(), uint32_t(kCmdShowRecordings)), 1)
      << "Ctrl+L did not run Manage Recordings";
  EXPECT_TRUE(modals->titles.empty()) << "Ctrl+L opened " << modals->titles.front();
  EXPECT_TRUE(window->IsRecordingsViewShown());
  EXPECT_EQ(QApplication::focusWidget(), list);
  modals.reset();
  // The list's context menu: Email without a key; every key it shows runs
  // its item there.
  std::vector<std::string> items;
  QTimer watch;
  watch.setInterval(50);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || !items.empty() || !menu->isVisible()) return;
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) items.push_back(a->text().toStdString());
    KeepScreenshot("recordings-view-context-menu");
    menu->close();
  });
  watch.start();
  const QPoint p = window->GetNativeWindow()->mapToGlobal(row);
  for (int attempt = 0; attempt < 3 && items.empty(); ++attempt) {
    LTestXdotool("mousemove --sync " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " click 3");
    LTestRunUntil([&] { return !items.empty(); }, 10000);
  }
  watch.stop();
  ASSERT_FALSE(items.empty()) << "the context menu did not open";
  char ctrlL[260];
  LKey(kLKeyCommand | 'L', false).GetText(ctrlL);
  for (const std::string& item : items) EXPECT_EQ(item.find(ctrlL), std::string::npos) << item;
  // The toolbar's Email button shows no key either.
  ASSERT_NE(window->GetToolBar().GetPrivate(), nullptr);
  const std::vector<LTabbedToolBarButton*> email = window->GetToolBar().GetPrivate()->Matches(2710);
  ASSERT_FALSE(email.empty());
  for (LTabbedToolBarButton* b : email) EXPECT_EQ(b->shortcutText, "") << "the Email button shows a key";
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

}  // namespace
