// The recordings view of the main window as a user opens it from the
// toolbar, with a few short recordings in the home's video folder: every
// column's title and every format and size shows whole (nothing cut to
// "..."), and the toolbar's overflow button opens its menu as a framed
// pop-up below the toolbar.
// test-labels: x11 pulse ffmpeg
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QMenu>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/main/main_dialog.h"
#include "app/main/main_window_test_support.h"
#include "app/main/message_box.h"
#include "core/testing/test_support.h"
#include "gui/paint/tabbed_toolbar.h"
#include "gui/window/window_test_app.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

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
  // The shown list of the recordings view.
  QTreeView* ShownList() {
    for (QTreeView* list : window->GetNativeWindow()->findChildren<QTreeView*>())
      if (list->isVisible() && list->model() && list->model()->columnCount() >= 6) return list;
    return nullptr;
  }

  std::string home;
  std::vector<std::string> boxes;
  std::unique_ptr<MainDialog> window;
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

}  // namespace
