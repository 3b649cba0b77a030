// test-labels: x11
#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>
#include <string>
#include <vector>

#include "core/testing/test_support.h"
#include "gui/controls/list_view.h"
#include "gui/window/window_test_app.h"

namespace {

constexpr int32_t kList = 40;

// Offers each dragged row as a file and records the callbacks.
class FileDragHandler : public LListViewDragHandler {
 public:
  void GetDragFiles(int, const std::vector<int>& rows, std::vector<std::string>* paths) override {
    for (int row : rows) paths->push_back("/tmp/movra clip " + std::to_string(row) + ".mp4");
  }
  void OnBeginDrag(int listId) override { events.push_back("begin " + std::to_string(listId)); }
  void OnDropRow(int, int row) override { events.push_back("drop row " + std::to_string(row)); }
  void OnEndDrag(int listId, int, int) override { events.push_back("end " + std::to_string(listId)); }
  std::vector<std::string> events;
};

TEST(ListViewDragTest, RowDragOffersFilesToAnotherProgram) {
  LTestApp("xcb");
  const std::string folder = movra_testing::MakeRunFolder("movra-list-drag");
  const std::string output = folder + "/dropped.txt";

  QProcess target;
  target.start(MOVRA_DROP_TARGET, {QString::fromStdString(output), "700", "100"});
  ASSERT_TRUE(target.waitForStarted());
  ASSERT_TRUE(LTestRunUntil([&] { return target.canReadLine() || target.state() == QProcess::NotRunning; }));
  ASSERT_EQ(target.readLine().trimmed(), "ready");

  LWindow window;
  ASSERT_TRUE(window.CreateDialogWindow(400, 300));
  window.SetTitle("drag source");
  const LListFlags flags;
  window.CreateListViewAt(kList, &flags, 0, 0, 400, 300);
  const LVColDynamicGlobal columns[] = {{"Name", 20, 0, true}, {nullptr, 0, 0, false}};
  window.SetListViewColumns(kList, columns, nullptr);
  for (const char* name : {"first", "second", "third"}) window.AddListViewRow(kList, name, -1, 0);
  FileDragHandler handler;
  handler.Attach(&window, kList);
  LCocoaListViewImpl* list = window.GetListView(kList);
  list->manager()->ReloadAndRestoreSelectionsNow(true);
  window.Show(true);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
  window.SelectListViewRow(kList, 1);
  if (const char* shots = getenv("MOVRA_TEST_SCREENSHOTS"))
    list->window()->grab().save(QString(shots) + "/list_view.png");

  const QPoint from = list->viewport()->mapToGlobal(list->visualRect(list->model()->index(1, 0)).center());
  const QPoint to(700 + 150, 100 + 100);
  // Press on the row, move past the drag distance, carry it over the target
  // and release; the pauses let the two programs exchange their messages.
  QProcess pointer;
  pointer.start("xdotool", {"mousemove",
                            QString::number(from.x()),
                            QString::number(from.y()),
                            "mousedown",
                            "1",
                            "sleep",
                            "0.2",
                            "mousemove",
                            QString::number(from.x() + 20),
                            QString::number(from.y() + 5),
                            "sleep",
                            "0.2",
                            "mousemove",
                            QString::number(to.x()),
                            QString::number(to.y()),
                            "sleep",
                            "0.3",
                            "mousemove",
                            QString::number(to.x() + 5),
                            QString::number(to.y() + 5),
                            "sleep",
                            "0.3",
                            "mouseup",
                            "1"});
  ASSERT_TRUE(pointer.waitForStarted());
  ASSERT_TRUE(LTestRunUntil([&] { return target.state() == QProcess::NotRunning; }, 20000))
      << "the drop target got no drop";
  LTestRunUntil([&] { return pointer.state() == QProcess::NotRunning; });

  const std::string dropped = movra_testing::ReadFile(output);
  EXPECT_NE(dropped.find("text/uri-list\n"), std::string::npos) << dropped;
  EXPECT_NE(dropped.find("--\nfile:///tmp/movra%20clip%201.mp4"), std::string::npos) << dropped;
  ASSERT_GE(handler.events.size(), 3u);
  EXPECT_EQ(handler.events.front(), "begin 40");
  EXPECT_EQ(handler.events.back(), "end 40");
  window.Destroy();
}

}  // namespace
