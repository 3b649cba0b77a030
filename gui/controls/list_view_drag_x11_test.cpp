// test-labels: x11
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <string>
#include <vector>

#include "core/testing/test_support.h"
#include "gui/controls/list_view.h"
#include "gui/window/window_test_app.h"

namespace {

// The expected event strings below spell this id out as "begin 40" and "end 40", so a change here
// must be made there too.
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
  // The target runs as a second program, so the drop has to cross process borders as it would
  // between two applications. The 700 and 100 given here are the base of the release point `to`
  // below; change both together.
  target.start(MOVRA_DROP_TARGET, {QString::fromStdString(output), "700", "100"});
  ASSERT_TRUE(target.waitForStarted());
  // The second condition ends the wait when the target exits early. The check for "ready" then
  // fails at once on an empty line instead of the wait running to its limit.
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
  // Added rows are shown by a queued reload. Doing it now gives the rows their rectangles before
  // the press point is computed from row 1.
  list->manager()->ReloadAndRestoreSelectionsNow(true);
  window.Show(true);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
  // Only this row is selected, so the drag stands for one file and the expected list starts with
  // clip 1.
  window.SelectListViewRow(kList, 1);
  if (const char* shots = getenv("MOVRA_TEST_SCREENSHOTS"))
    list->window()->grab().save(QString(shots) + "/list_view.png");

  // xdotool works in screen coordinates, so the cell's centre is mapped from the viewport. This
  // has to follow the exposure wait, since the window has its place on the screen only from then
  // on.
  const QPoint from = list->viewport()->mapToGlobal(list->visualRect(list->model()->index(1, 0)).center());
  const QPoint to(700 + 150, 100 + 100);
  // Press on the row, move past the drag distance, carry it over the target
  // and release; the pauses let the two programs exchange their messages.
  QProcess pointer;
  // The first move of 20 and 5 pixels passes Qt's default drag distance of 10 and starts the drag.
  // The last small move gives the target one more motion over itself before the release. xdotool
  // runs as its own process because this program's event loop has to keep turning to serve the
  // drag.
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
  // Destroying a running QProcess kills it, so xdotool gets to finish before `pointer` goes out of
  // scope.
  LTestRunUntil([&] { return pointer.state() == QProcess::NotRunning; });

  const std::string dropped = movra_testing::ReadFile(output);
  EXPECT_NE(dropped.find("text/uri-list\n"), std::string::npos) << dropped;
  // The file directly follows the separator the target writes, so this also shows that no other
  // row's file comes before clip 1.
  EXPECT_NE(dropped.find("--\nfile:///tmp/movra%20clip%201.mp4"), std::string::npos) << dropped;
  // Fatal, because front() and back() on an empty vector are undefined. Begin, at least one event
  // between, and end make three.
  ASSERT_GE(handler.events.size(), 3u);
  EXPECT_EQ(handler.events.front(), "begin 40");
  EXPECT_EQ(handler.events.back(), "end 40");
  window.Destroy();
}

// Runs xdotool with the arguments until it ends.
void Pointer(const QStringList& args) {
  // A failed ASSERT here returns from this helper alone; the calling test runs on and fails at its
  // own checks. Waiting with the event loop running lets the window handle the input while xdotool
  // still sends it.
  QProcess pointer;
  pointer.start("xdotool", args);
  ASSERT_TRUE(pointer.waitForStarted());
  ASSERT_TRUE(LTestRunUntil([&] { return pointer.state() == QProcess::NotRunning; }));
}

// Returns arguments rather than running them, so that moves, presses and pauses can be joined with
// + into a single xdotool run that performs them in order.
QStringList At(const QPoint& point) { return {"mousemove", QString::number(point.x()), QString::number(point.y())}; }

// Stores an edited text in the edited column of the selected row.
class StoringEdits : public LListViewLabelEditHandler {
 public:
  StoringEdits(LWindow& window, LCocoaListViewManager* manager) : window(window), manager(manager) {}
  void OnEndLabelEdit(int listId, const char* text) override {
    // The edit callback carries no row, so the selected row stands in for it. A test has to select
    // the row it edits first, or the text lands in another row.
    window.SetListViewItemText(listId, window.GetListViewSelection(listId), manager->editedColumn(), text);
  }
  LWindow& window;
  LCocoaListViewManager* manager;
};

TEST(ListViewCellButtonTest, RealClicksAndDragsOnACellButton) {
  constexpr uint32_t kOpen = 710;
  LTestApp("xcb");
  LTestCommandRecorder<LWindow> window;
  ASSERT_TRUE(window.CreateDialogWindow(420, 200));
  window.SetTitle("cell buttons");
  LListFlags flags;
  // Without this flag the call that makes column 1 editable below would have no effect.
  flags.editable = true;
  window.CreateListViewAt(kList, &flags, 0, 0, 420, 200);
  const LVColDynamicGlobal columns[] = {
      {"Name", 14, 0, true}, {"Codec", 10, 0, false}, {"Action", 10, 2, false}, {nullptr, 0, 0, false}};
  window.SetListViewColumns(kList, columns, nullptr);
  LCocoaListViewImpl* list = window.GetListView(kList);
  LCocoaListViewManager* manager = list->manager();
  for (const char* name : {"first clip", "second clip", "third clip"}) window.AddListViewRow(kList, name, -1, 0);
  for (int row = 0; row < 3; ++row) {
    window.SetListViewItemText(kList, row, 1, "H.264");
    manager->setCellButton(row, 2, "Open", kOpen);
  }
  StoringEdits handler(window, manager);
  manager->setEditHandler(&handler);
  list->setColumnEditable(1, true);
  window.Show(true);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));

  // Edit the second column of row 1.
  window.SelectListViewRow(kList, 1);
  list->editItem(1, 1);
  auto* editor = qobject_cast<QLineEdit*>(list->focusWidget());
  ASSERT_NE(editor, nullptr);
  editor->setText("HEVC 10-bit");
  // The text is read back with no event processing between, so committing the editor and calling
  // the handler both have to happen inside this call.
  manager->endRowEditing();
  char text[260];
  EXPECT_STREQ(window.GetListViewItemText(kList, 1, 1, text), "HEVC 10-bit");

  // Looked up anew at each use, because a model reset drops the cell widgets and a kept pointer
  // could dangle.
  const auto button = [&](int row) { return list->indexWidget(list->model()->index(row, 2)); };
  ASSERT_NE(button(0), nullptr);
  const QPoint centre = button(0)->mapToGlobal(button(0)->rect().center());
  Pointer(At(centre) + QStringList{"click", "1"});
  EXPECT_TRUE(LTestRunUntil([&] { return window.Count(kOpen) == 1; }, 5000));
  // The button clicked is in row 0 while row 1 was selected for the edit, so a click that leaked
  // through to the list would show as 0 here.
  EXPECT_EQ(window.GetListViewSelection(kList), 1) << "a click on the button leaves the selection";
  if (const char* shots = getenv("MOVRA_TEST_SCREENSHOTS"))
    list->window()->grab().save(QString(shots) + "/list_view_cell_buttons.png");

  // Press on row 2's button and drag out of it: the list takes the press.
  const QPoint from = button(2)->mapToGlobal(button(2)->rect().center());
  Pointer(At(from) + QStringList{"mousedown", "1", "sleep", "0.1"} + At(from - QPoint(60, 0)) +
          QStringList{"sleep", "0.1", "mouseup", "1"});
  // The selection still stood at row 1, so reaching 2 proves that the list received the press made
  // on row 2's button.
  EXPECT_TRUE(LTestRunUntil([&] { return window.GetListViewSelection(kList) == 2; }, 5000));
  EXPECT_EQ(window.Count(kOpen), 1) << "no click";
  window.Destroy();
}

}  // namespace
