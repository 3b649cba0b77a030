/*
 * Drives the list view through the window's list calls, its manager and simulated input, then
 * checks cell texts, selection, sent commands, geometry and painted pixels. ListViewTest gives
 * each test a new dialog; MakeList puts one list into it, AddRows fills it and reloads at once,
 * and Column reads a column back in display order. The window records the commands it receives, so
 * tests compare counts before and after an action. Small handler subclasses record or store what
 * the list reports. Tests that rely on mouse input or painting show the window first, so that the
 * cells are laid out.
 */
#include "gui/controls/list_view.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QUrl>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/testing/test_support.h"
#include "gui/paint/gui_image.h"
#include "gui/window/window_test_app.h"

namespace {

// Expected strings such as "begin 40" and "40 1 1 7 H.264" contain this number as text.
constexpr int32_t kList = 40;
// Tests that register this command do so after AddRows, so filling the list cannot add to the
// counts they check.
constexpr uint32_t kSelectionCommand = 700;

// Records each command's detail as well.
class DetailRecorder : public LTestCommandRecorder<LWindow> {
 public:
  std::vector<std::pair<uint32_t, uint32_t>> details;
  void OnCommand(uint32_t command, uint32_t detail) override {
    // The pair keeps the detail, which for a cell button is its row. The call to the base has to
    // stay, since the tests also read the base's own record through Count and commands.
    details.emplace_back(command, detail);
    LTestCommandRecorder<LWindow>::OnCommand(command, detail);
  }
};

class ListViewTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, before the first SetUp makes the application. Settings saved by
  // one test therefore remain for the later ones, which is why tests that save column widths use
  // section names of their own.
  static void SetUpTestSuite() { movra_testing::MakeFreshHome("movra-list-view"); }
  void SetUp() override {
    LTestApp();
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs without a
    // window. TearDown still runs.
    ASSERT_TRUE(window.CreateDialogWindow(700, 400));
  }
  // Each test's window object goes with the fixture while its views wait for
  // their deferred deletion: what reaches them later must not touch it.
  void TearDown() override { window.Destroy(); }
  // Lets a test end its window midway and create another with the same object; TearDown then
  // destroys the second one.
  void DestroyWindow() { window.Destroy(); }

  // With a section, widths saved earlier under that name are loaded into the new columns. The
  // default flags leave each option off, so the list is neither editable nor sortable by its
  // header.
  LCocoaListViewImpl* MakeList(const LVColDynamicGlobal* columns, const char* section = nullptr,
                               const LListFlags& flags = {}) {
    window.CreateListViewAt(kList, &flags, 0, 0, 640, 300);
    window.SetListViewColumns(kList, columns, section);
    LCocoaListViewImpl* list = window.GetListView(kList);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. A null list is reported here and also returned.
    EXPECT_NE(list, nullptr);
    return list;
  }
  void AddRows(const std::vector<std::string>& texts) {
    // A row's data is its index in this call, so a second call starts again at 0 whatever rows the
    // list already holds.
    for (size_t i = 0; i < texts.size(); ++i) window.AddListViewRow(kList, texts[i].c_str(), -1, i);
    // Adding a row only queues a reload. Doing it now lets tests ask for rectangles and select
    // rows without running the event loop first.
    window.GetListView(kList)->manager()->ReloadAndRestoreSelectionsNow(true);
  }
  std::vector<std::string> Column(int column) {
    std::vector<std::string> texts;
    char text[260];
    for (int row = 0; row < window.GetListViewRowCount(kList); ++row) {
      // The text is copied into a string before the next row overwrites the shared buffer.
      texts.emplace_back(window.GetListViewItemText(kList, row, column, text));
    }
    return texts;
  }

  DetailRecorder window;
};

// Name grows and Size is fixed, so a change of the list's width shows in column 0 alone.
const LVColDynamicGlobal kNameSize[] = {{"Name", 20, 0, true}, {"Size", 7, 1, false}, {nullptr, 0, 0, false}};
// No column grows here, so widths set by a test stay exactly as set, which the saved width test
// depends on.
const LVColDynamicGlobal kThree[] = {
    {"Name", 10, 0, false}, {"Kind", 10, 0, false}, {"Date", 10, 0, false}, {nullptr, 0, 0, false}};

TEST_F(ListViewTest, GrowingColumnTakesTheFreeWidth) {
  LCocoaListViewImpl* list = MakeList(kNameSize);
  LCocoaListViewManager* manager = list->manager();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->columnIDs(), (std::vector<std::string>{"Name_0", "Size_1"}));
  // Make the shared width exactly 600 points, Size 60 points wide.
  list->resize(list->width() + 600 - list->documentWidth(), 300);
  // Fatal, since the widths expected below are worked out from exactly 600.
  ASSERT_EQ(list->documentWidth(), 600);
  // Adjusting again recomputes the growing column from this width: 600 - 20 - 72 leaves 508, and
  // 508 - 12 gives 496.
  manager->setColumnWidth(60, 1);
  manager->adjustColumns(kNameSize);
  // (600 - 20 - (60 + 12)) / 1 - 12
  EXPECT_EQ(manager->getColumnWidth(0), 496);
  EXPECT_EQ(manager->getColumnWidth(1), 60);
  // A shown list that widens gives the growing column the difference.
  window.Show(true);
  // The view hears of a new size through its resize event, so the event loop runs before the
  // check. All 100 extra points go to Name, 496 + 100 = 596, while Size stays at 60.
  list->resize(list->width() + 100, 300);
  QApplication::processEvents();
  EXPECT_EQ(manager->getColumnWidth(0), 596);
  EXPECT_EQ(manager->getColumnWidth(1), 60);
}

TEST_F(ListViewTest, ManyAddedRowsCostOneReload) {
  LCocoaListViewImpl* list = MakeList(kNameSize);
  LCocoaListViewManager* manager = list->manager();
  // Making the list and its columns may have reloaded already, so the test compares with this
  // count rather than with 0.
  const int before = manager->reloadCount();
  for (int i = 0; i < 100; ++i) {
    const std::string name = "row " + std::to_string(i);
    EXPECT_EQ(window.AddListViewRow(kList, name.c_str(), -1, i), i);
  }
  EXPECT_EQ(manager->reloadCount(), before) << "adding reloads only on the next turn";
  // The model counts the new rows before the reload, so code that adds rows can use their numbers
  // at once.
  EXPECT_EQ(list->model()->rowCount(QModelIndex()), 100);
  ASSERT_TRUE(LTestRunUntil([&] { return !manager->isReloadQueued(); }));
  // One more turn after the queue is empty gives a surplus reload the chance to run; it would show
  // as before + 2.
  QApplication::processEvents();
  EXPECT_EQ(manager->reloadCount(), before + 1);
  EXPECT_EQ(window.GetListViewRowCount(kList), 100);
  EXPECT_EQ(window.GetListViewItemData(kList, 42), 42u);
}

TEST_F(ListViewTest, SavedWidthsFollowTheirColumnsPastAHiddenOne) {
  LCocoaListViewImpl* list = MakeList(kThree, "WidthTest");
  // Three different widths, so that a mix-up between columns cannot pass unnoticed.
  list->manager()->setColumnWidth(101, 0);
  list->manager()->setColumnWidth(102, 1);
  list->manager()->setColumnWidth(103, 2);
  window.DestroyListViewSaveColumns(kList, "WidthTest");

  // Next run: the middle column is hidden while it is saved.
  window.SetListViewColumns(kList, kThree, "WidthTest");
  // Destroying the columns discards the manager while the view stays. The pointer has to be
  // fetched again after each SetListViewColumns, here and further down.
  LCocoaListViewManager* manager = list->manager();
  EXPECT_EQ(manager->getColumnWidth(0), 101);
  EXPECT_EQ(manager->getColumnWidth(1), 102);
  EXPECT_EQ(manager->getColumnWidth(2), 103);
  window.ShowListViewColumn(kList, 1, false);
  // Widths are stored by data column + 1, so this one goes to ColumnWidth3 and the hidden column
  // keeps 102 in ColumnWidth2. Numbering by visible place would write 150 to ColumnWidth2 and give
  // it to the wrong column on the next load.
  manager->setColumnWidth(150, 2);
  window.DestroyListViewSaveColumns(kList, "WidthTest");

  window.SetListViewColumns(kList, kThree, "WidthTest");
  manager = list->manager();
  EXPECT_EQ(manager->getColumnWidth(0), 101);
  EXPECT_EQ(manager->getColumnWidth(1), 102) << "the hidden column keeps its own width";
  EXPECT_EQ(manager->getColumnWidth(2), 150) << "the third column's width is not shifted";
}

TEST(NaturalCompareTest, OrdersDigitRunsByValue) {
  // Only the sign of a result counts, not its size. The long runs catch a conversion to integers:
  // 18446744073709551616 is 2^64 and 4294967296 is 2^32, so both would wrap to 0 in 32 bits and
  // compare as equal. In "a00000000000000000001b" against "a1c" both runs are worth 1, and the b
  // before the c decides.
  const struct {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"file9", "file10", -1},
      {"a1", "a01", -1},
      {"ABC", "abc", 0},
      {"file", "file2", -1},
      {"7", "007", -1},
      {"x2y", "x02z", -1},  // equal numbers with text after: the text decides
      {"Clip 2", "clip 9", -1},
      // Runs longer than any machine integer.
      {"a99999999999999999999", "a100000000000000000000", -1},
      {"a12345678901234567890", "a12345678901234567891", -1},
      {"a00000000000000000001b", "a1c", -1},
      {"b18446744073709551616", "b4294967296", 1},
      {"", "", 0},
      {"", "a", -1},
  };
  for (const auto& c : cases) {
    const int got = LNaturalCompare(c.a, c.b);
    // Reduces the result to -1, 0 or 1: for 5 it is 1 - 0, for -5 it is 0 - 1.
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
    // Swapping the texts has to flip the sign. A sort needs this, as an order that contradicts
    // itself has no defined result.
    const int back = LNaturalCompare(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " vs " << c.a;
  }
}

TEST_F(ListViewTest, SortsNaturallyBothWays) {
  MakeList(kNameSize);
  LListViewSorter sorter;
  // Attaching binds the sorter to the list's present manager, so the columns have to exist first.
  sorter.Attach(&window, kList);
  ASSERT_NE(sorter.manager, nullptr);
  AddRows({"Clip 10", "clip 9", "Clip 2", "Clip 00000000000000000003", "Clip 99999999999999999999"});
  // Clip 9 starts as row 1. Ascending by value the rows run 2, 3, 9, 10 and then the twenty nines,
  // which exceed 64 bits, so it ends up as row 2.
  window.SelectListViewRow(kList, 1);  // clip 9
  sorter.SortByColumn(0, true);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"Clip 2", "Clip 00000000000000000003", "clip 9", "Clip 10",
                                                 "Clip 99999999999999999999"}));
  EXPECT_EQ(window.GetListViewFirstSelected(kList), 2) << "the selection follows its row";
  sorter.SortByColumn(0, false);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"Clip 99999999999999999999", "Clip 10", "clip 9",
                                                 "Clip 00000000000000000003", "Clip 2"}));
  EXPECT_FALSE(sorter.IsSortAscending());
  EXPECT_EQ(window.Count(kSelectionCommand), 0);
}

// Sorts by the data values, largest last when ascending.
class DataSorter : public LListViewSorter {
 public:
  int Compare(LListViewSorter* sorter, const char*, const char*) override {
    // Compared rather than subtracted, because the data are unsigned 64-bit values: 1 - 50 would
    // wrap to a huge positive number.
    const int order = sorter->dataA < sorter->dataB ? -1 : sorter->dataA > sorter->dataB ? 1 : 0;
    // The base class does the reversing for a descending sort inside the function overridden here,
    // so an override has to apply the direction itself.
    return sorter->IsSortAscending() ? order : -order;
  }
  int beforeSort = 0;
  void OnBeforeSort() override { ++beforeSort; }
};

TEST_F(ListViewTest, HeaderClicksSortWithTheSorterAndReverse) {
  LListFlags flags;
  flags.sortableHeader = true;
  LCocoaListViewImpl* list = MakeList(kNameSize, nullptr, flags);
  DataSorter sorter;
  sorter.Attach(&window, kList);
  // Added one by one instead of through AddRows, which would set the data to the row index. With
  // 5, 50 and 1, descending data gives a, b, c and ascending gives c, b, a.
  for (const auto& [text, data] : std::vector<std::pair<const char*, uint64_t>>{{"b", 5}, {"a", 50}, {"c", 1}}) {
    window.AddListViewRow(kList, text, -1, data);
  }
  list->manager()->ReloadAndRestoreSelectionsNow(true);
  // A new manager starts sorted by column 0 ascending, so the first click already turns the order
  // to descending.
  emit list->header()->sectionClicked(0);  // column 0 is the current sort: reversed
  EXPECT_EQ(Column(0), (std::vector<std::string>{"a", "b", "c"}));
  emit list->header()->sectionClicked(0);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"c", "b", "a"}));
  sorter.SortByColumn(-1, true);
  // The total is 1 after two header clicks and this call: the clicks do not run the hook, while
  // SortByColumn does, even for column -1, which leaves the rows as they are.
  EXPECT_EQ(sorter.beforeSort, 1);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"c", "b", "a"}));
}

TEST_F(ListViewTest, DeletingThroughTheIteratorWalksTheSnapshot) {
  MakeList(kNameSize);
  std::vector<std::string> names;
  for (int i = 0; i < 10; ++i) names.push_back("r" + std::to_string(i));
  AddRows(names);
  window.SetListViewSelectionCommand(kList, kSelectionCommand);
  for (int row : {2, 5, 7}) window.SetListViewRowSelected(kList, row, true);
  ASSERT_EQ(window.GetListViewSelectedCount(kList), 3);
  // Selecting the three rows may have sent commands. Clearing the record lets the count at the end
  // speak for the deletions alone.
  window.commands.clear();

  std::vector<int> reported;
  std::vector<std::string> deleted;
  {
    // The inner block ends the iterator before the checks, so they also see what its destructor
    // does to the selection.
    LVSelectionIterator it(&window, kList);
    char text[260];
    while (it.IsValid()) {
      reported.push_back(it.GetRow());
      deleted.emplace_back(window.GetListViewItemText(kList, it.GetRow(), 0, text));
      // Deletes the current row and advances, so the loop must not call Next as well; that would
      // pass over a row. The row number and text are read before this call for the same reason.
      window.DeleteListViewRowAt(kList, it);
    }
  }
  // Rows are numbered as they stand at the time: r2 is row 2, its removal moves r5 from 5 to 4,
  // and the two removals together move r7 from 7 to 5.
  EXPECT_EQ(reported, (std::vector<int>{2, 4, 5}));
  EXPECT_EQ(deleted, (std::vector<std::string>{"r2", "r5", "r7"}));
  EXPECT_EQ(Column(0), (std::vector<std::string>{"r0", "r1", "r3", "r4", "r6", "r8", "r9"}));
  EXPECT_EQ(window.GetListViewSelectedCount(kList), 0);
  EXPECT_EQ(window.Count(kSelectionCommand), 0);

  LVSelectionIterator none(&window, kList);
  EXPECT_FALSE(none.IsValid());
}

TEST_F(ListViewTest, SelectionCommandsComeFromTheUserNotFromReloads) {
  LCocoaListViewImpl* list = MakeList(kNameSize);
  AddRows({"a", "b", "c"});
  window.SetListViewSelectionCommand(kList, kSelectionCommand);
  // Goes straight to the selection model, as a user's click does, instead of through a window
  // call. That is the kind of change that has to send the command.
  list->selectionModel()->select(list->model()->index(1, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  EXPECT_EQ(window.Count(kSelectionCommand), 1);
  list->manager()->reloadAndRestoreSelections();
  EXPECT_EQ(window.Count(kSelectionCommand), 1);
  EXPECT_EQ(window.GetListViewFirstSelected(kList), 1);
  // A deleted row leaves the others selected.
  window.SetListViewRowSelected(kList, 2, true);
  // Rows 1 and 2 are selected. Deleting row 1 moves the other one up, so c is reported as row 1
  // and is the one selected row left.
  list->manager()->deleteRow(1);
  EXPECT_EQ(window.GetListViewFirstSelected(kList), 1);
  EXPECT_EQ(window.GetListViewSelectedCount(kList), 1);
  window.SelectListViewRow(kList, -1);
  EXPECT_EQ(window.GetListViewFirstSelected(kList), -1);
}

TEST_F(ListViewTest, CellsAndLookUps) {
  LCocoaListViewImpl* list = MakeList(kNameSize);
  const char* texts[] = {"one", "1 KB", "ignored"};
  // Three texts for two columns: the third is dropped, as the read of column 2 below shows. The
  // row's data 9 goes to its second cell as well, which the search by data in column 1 relies on.
  EXPECT_EQ(list->manager()->addRow(texts, 3, -1, 9), 0);
  AddRows({"ABC", "abc"});
  char text[260];
  EXPECT_STREQ(window.GetListViewItemText(kList, 0, 1, text), "1 KB");
  EXPECT_STREQ(window.GetListViewItemText(kList, 3, 0, text), "") << "row 3 of 3";
  EXPECT_STREQ(window.GetListViewItemText(kList, 0, 2, text), "") << "no third column";
  // An unknown list gives null, while a missing row or column in an existing list gives an empty
  // string. Callers have to tell the two apart.
  EXPECT_EQ(window.GetListViewItemText(99, 0, 0, text), nullptr);
  EXPECT_EQ(window.FindListViewRow(kList, 0, "abc", 0), 2) << "exact case";
  // A negative start row finds nothing; it is not taken as 0, which would have found row 2.
  EXPECT_EQ(window.FindListViewRow(kList, 0, "abc", -2), -1);
  // The columns are searched in this order, and -1 ends the list.
  const int columns[] = {1, 0, -1};
  // A partial match without case finds "ab" in "ABC" of row 1 before it gets to "abc" in row 2.
  EXPECT_EQ(list->manager()->findRowWithText("ab", columns, 0, true, true), 1);
  EXPECT_EQ(list->manager()->findRowWithText("abcd", columns, 0, true, true), -1);
  EXPECT_EQ(list->manager()->findRowWithData(9, 1, 0), 0);
  window.SetListViewItemText(kList, 1, 1, "2 KB");
  // The 0 is the data AddRows gave to "ABC", the first of its texts, although that row is number 1
  // in the list.
  EXPECT_EQ(list->manager()->getItemData(1, 1), 0u) << "copied from column 0 of its row";
  EXPECT_EQ(window.GetListViewRowCount(99), 0);
  EXPECT_EQ(window.AddListViewRow(99, "x", -1, 0), -1);
}

TEST_F(ListViewTest, UpdatesNestAndDragsOfferTheRowsFiles) {
  LCocoaListViewImpl* list = MakeList(kNameSize);
  for (int i = 0; i < 3; ++i) window.BeginListViewUpdate(kList);
  // One end more than there were begins: the surplus call must do nothing. The three nested begins
  // suspend drawing once, and it is resumed once.
  for (int i = 0; i < 4; ++i) window.EndListViewUpdate(kList);
  EXPECT_EQ(list->suspendCount(), 1);
  EXPECT_EQ(list->resumeCount(), 1);
  EXPECT_FALSE(list->isRedrawSuspended());

  struct Files : LListViewDragHandler {
    void GetDragFiles(int, const std::vector<int>& rows, std::vector<std::string>* paths) override {
      for (int row : rows) paths->push_back("/tmp/clip " + std::to_string(row) + ".mp4");
    }
  } handler;
  AddRows({"a", "b", "c"});
  handler.Attach(&window, kList);
  EXPECT_EQ(handler.listId, kList);
  EXPECT_TRUE(list->model()->flags(list->model()->index(0, 0)) & Qt::ItemIsDragEnabled);
  // The rows are passed as 2, 0, yet the files come out as 0, 2, so the list puts dragged rows
  // into display order. The caller owns the returned object, hence the unique_ptr.
  std::unique_ptr<QMimeData> data(list->model()->mimeData({list->model()->index(2, 0), list->model()->index(0, 0)}));
  ASSERT_TRUE(data->hasFormat("text/uri-list"));
  EXPECT_EQ(data->urls(),
            (QList<QUrl>{QUrl::fromLocalFile("/tmp/clip 0.mp4"), QUrl::fromLocalFile("/tmp/clip 2.mp4")}));
  window.DestroyListViewSaveColumns(kList, "DragTest");
  // Discarding the columns detaches the handler, so one that outlives them holds no pointer to a
  // deleted manager.
  EXPECT_EQ(handler.listId, -1);
  EXPECT_EQ(handler.manager, nullptr);
}

TEST_F(ListViewTest, DoubleClickPostsItsCommandOnce) {
  constexpr uint32_t kOpen = 701;
  LCocoaListViewImpl* list = MakeList(kNameSize);
  AddRows({"a", "b", "c"});
  window.SetListViewDoubleClickCommand(kList, kOpen);
  window.Show(true);
  const QPoint point = list->visualRect(list->model()->index(1, 0)).center();
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, point);
  ASSERT_TRUE(LTestRunUntil([&] { return window.Count(kOpen) > 0; }));
  // The wait above ends at the first command. This further turn lets a second posted one arrive,
  // so that the count of 1 means exactly once.
  QApplication::processEvents();
  EXPECT_EQ(window.Count(kOpen), 1);
  EXPECT_EQ(window.GetListViewFirstSelected(kList), 1);
}

class RecordingEdits : public LListViewLabelEditHandler {
 public:
  void OnBeginLabelEdit(int listId) override { events.push_back("begin " + std::to_string(listId)); }
  void OnEndLabelEdit(int listId, const char* text) override {
    // Records the text and does not write it back, which is what lets the test show that the cell
    // keeps its old text.
    events.push_back("end " + std::to_string(listId) + " " + text);
  }
  std::vector<std::string> events;
};

TEST_F(ListViewTest, EditsGoToTheHandlerWhichStoresTheText) {
  LListFlags flags;
  flags.editable = true;
  LCocoaListViewImpl* list = MakeList(kNameSize, nullptr, flags);
  AddRows({"old name", "other"});
  RecordingEdits handler;
  list->manager()->setEditHandler(&handler);
  window.Show(true);
  const QModelIndex cell = list->model()->index(0, 0);
  EXPECT_FALSE(list->model()->flags(list->model()->index(0, 1)) & Qt::ItemIsEditable) << "only column 0";
  list->editItem(0, 0);
  // The editor may be found as the cell's own widget or as the list's focused child; either will
  // do.
  auto* editor = qobject_cast<QLineEdit*>(list->indexWidget(cell) ? list->indexWidget(cell) : list->focusWidget());
  ASSERT_NE(editor, nullptr);
  editor->setText("new name");
  list->manager()->endRowEditing();
  QApplication::processEvents();
  EXPECT_EQ(handler.events, (std::vector<std::string>{"begin 40", "end 40 new name"}));
  EXPECT_EQ(Column(0)[0], "old name") << "the list keeps nothing itself";
}

class FillingDropDowns : public LListViewDropDownHandler {
 public:
  explicit FillingDropDowns(LCocoaListViewManager* manager) : manager(manager) {}
  void OnDropDownOpening(int listId, int column, int row) override {
    opened.push_back({listId, column, row});
    // The item ids 7 and 8 differ from the positions 0 and 1, so a mix-up of the two would show.
    // The manager's openedPDL is set during this call and is null again once the cell has opened.
    manager->openedPDL()->addItem("H.264", 7);
    manager->openedPDL()->addItem("HEVC", 8);
  }
  void OnDropDownSelection(int listId, int row, int column, int itemId, const char* title) override {
    // The row comes before the column here, while the opening callback passes the column first.
    chosen = std::to_string(listId) + " " + std::to_string(row) + " " + std::to_string(column) + " " +
             std::to_string(itemId) + " " + title;
  }
  LCocoaListViewManager* manager;
  std::vector<std::vector<int>> opened;
  std::string chosen;
};

TEST_F(ListViewTest, DropDownCellsAskTheHandler) {
  LCocoaListViewImpl* list = MakeList(kNameSize);
  AddRows({"clip", "other"});
  window.SetListViewItemText(kList, 1, 1, "HEVC");
  const LVDropDownCol columns[] = {{1, false}, {-1, false}};
  LCocoaListViewManager* manager = list->manager();
  manager->setDropDownColumns(columns);
  FillingDropDowns handler(manager);
  manager->setDropDownColumnsHandler(&handler);
  EXPECT_FALSE(manager->isDropDownColumn(0));
  window.Show(true);
  const QModelIndex cell = list->model()->index(1, 1);
  list->editItem(1, 1);
  auto* combo = qobject_cast<QComboBox*>(list->indexWidget(cell) ? list->indexWidget(cell) : list->focusWidget());
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(handler.opened, (std::vector<std::vector<int>>{{kList, 1, 1}}));
  EXPECT_EQ(combo->count(), 2);
  // The handler adds HEVC second, so the match comes from the cell's text and not from the combo
  // box starting at its first item.
  EXPECT_EQ(combo->currentText(), "HEVC") << "the cell's text stays chosen";
  EXPECT_EQ(manager->openedPDL(), nullptr);
  // Stands for the user's choice without opening the popup. Position 0 is H.264, so the handler
  // has to receive its id, 7.
  emit combo->activated(0);
  EXPECT_EQ(handler.chosen, "40 1 1 7 H.264");
}

}  // namespace

namespace {

// The colour of a viewport pixel as the list paints it.
QColor PixelOf(LCocoaListViewImpl* list, QPoint point) { return list->viewport()->grab().toImage().pixelColor(point); }

// Each channel is compared on its own, so small rounding differences from blending pass.
bool Near(const QColor& a, const QColor& b, int tolerance = 3) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

void SaveScreenshot(QWidget* widget, const char* name) {
  // Does nothing unless the variable is set. The result of save is ignored, so a folder that
  // cannot be written does not fail a test.
  if (const char* shots = getenv("MOVRA_TEST_SCREENSHOTS")) widget->window()->grab().save(QString(shots) + "/" + name);
}

}  // namespace

TEST_F(ListViewTest, CheckBoxColumnComesFirstAndReportsClicks) {
  constexpr uint32_t kChecked = 702;
  LCocoaListViewImpl* list = MakeList(kNameSize);
  LCocoaListViewManager* manager = list->manager();
  AddRows({"alpha", "beta", "gamma"});
  manager->checkStateChangeCommand = kChecked;
  manager->setHasCheckboxColumn(true);
  ASSERT_TRUE(manager->hasCheckboxColumn());
  const int boxes = manager->checkboxColumn();
  // The box column is last in the model, after data columns 0 and 1, but first in the header. That
  // is how it can appear on the left without renumbering the data columns.
  EXPECT_EQ(boxes, 2) << "after the data columns, which keep their numbers";
  EXPECT_EQ(list->header()->visualIndex(boxes), 0);
  EXPECT_EQ(list->header()->sectionSize(boxes), 20);
  EXPECT_EQ(list->header()->sectionResizeMode(boxes), QHeaderView::Fixed);
  char text[260];
  EXPECT_STREQ(window.GetListViewItemText(kList, 1, 0, text), "beta");
  manager->showCheck(1, false);
  // A change made from code sends no command: after the first click below the count is 1, not 2.
  manager->changeCheckState(2, true);
  window.Show(true);
  SaveScreenshot(list, "list_view_checkboxes.png");

  const auto click = [&](int row) {
    // The index takes the model column, 2, although the boxes are drawn at the left edge.
    const QPoint point = list->visualRect(list->model()->index(row, boxes)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, point);
  };
  click(0);
  EXPECT_TRUE(manager->isRowChecked(0));
  EXPECT_EQ(window.Count(kChecked), 1);
  click(1);  // its box is hidden
  EXPECT_FALSE(manager->isRowChecked(1));
  EXPECT_FALSE(list->model()->index(1, boxes).data(Qt::CheckStateRole).isValid());
  EXPECT_EQ(window.Count(kChecked), 1);
  // Row 2 was checked from code, so this click clears it, and clearing sends the command just as
  // checking does.
  click(2);
  EXPECT_FALSE(manager->isRowChecked(2));
  EXPECT_EQ(window.Count(kChecked), 2);
  // Sorting by a header click on the box column changes nothing.
  QTest::mouseClick(list->header()->viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(list->header()->sectionViewportPosition(boxes) + 10, list->header()->height() / 2));
  EXPECT_EQ((Column(0)), (std::vector<std::string>{"alpha", "beta", "gamma"}));
}

TEST_F(ListViewTest, RowColoursAndImagesByResourceId) {
  LCocoaListViewImpl* list = MakeList(kNameSize);
  LCocoaListViewManager* manager = list->manager();
  // 304 and 305 become image indexes 0 and 1, since the id without an image takes no index. The 0
  // ends the list, so 311 is not reached.
  const int ids[] = {304, 999999, 305, 0, 311};
  manager->setImages(ids);
  EXPECT_EQ(manager->imageCount(), 2) << "an id without an image is skipped; the list ends at 0";
  window.AddListViewRow(kList, "with image", 1, 0);
  window.AddListViewRow(kList, "coloured", -1, 0);
  // Index 5 lies beyond the two images. The row must still appear, just without an icon.
  window.AddListViewRow(kList, "plain", 5, 0);
  manager->ReloadAndRestoreSelectionsNow(true);
  EXPECT_EQ(manager->getItemImage(0, 0, false), 1);
  EXPECT_FALSE(list->model()->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
  EXPECT_FALSE(list->model()->index(2, 0).data(Qt::DecorationRole).isValid()) << "index outside the list";

  manager->setRowTextColor(1, QColor(200, 0, 0));
  manager->setRowBackgroundColor(1, QColor(0, 0, 255));
  // Read from column 1 although the colour was set for the row: it applies to every cell of it.
  EXPECT_EQ(list->model()->index(1, 1).data(Qt::ForegroundRole).value<QColor>(), QColor(200, 0, 0));
  window.Show(true);
  SaveScreenshot(list, "list_view_row_colours.png");
  // Both cells of the row are painted blue, away from their text; the
  // other rows keep the list's background.
  const QRect size = list->visualRect(list->model()->index(1, 1));
  // A point 3 right and 2 down from the cell's corner keeps clear of its text, so the pixel shows
  // the plain background.
  EXPECT_TRUE(Near(PixelOf(list, size.topLeft() + QPoint(3, 2)), QColor(0, 0, 255)));
  const QRect plain = list->visualRect(list->model()->index(2, 1));
  EXPECT_FALSE(Near(PixelOf(list, plain.topLeft() + QPoint(3, 2)), QColor(0, 0, 255)));
  // An invalid colour restores the default instead of painting black.
  manager->setRowBackgroundColor(1, QColor());
  EXPECT_FALSE(Near(PixelOf(list, size.topLeft() + QPoint(3, 2)), QColor(0, 0, 255)));
}

TEST_F(ListViewTest, BackgroundImageStaysInTheBottomRightCorner) {
  LCocoaListViewImpl* list = MakeList(kNameSize);
  std::vector<std::string> rows;
  for (int i = 0; i < 100; ++i) rows.push_back("r" + std::to_string(i));
  AddRows(rows);
  QImage image(40, 30, QImage::Format_ARGB32);
  image.fill(QColor(255, 0, 0));
  list->setBackgroundImage(image);
  window.Show(true);
  const QRect place = list->backgroundImageRect();
  EXPECT_EQ(place, QRect(list->viewport()->width() - 40, list->viewport()->height() - 30, 40, 30));
  // Taken just left of the image, so it is the rows' background that the image is blended with.
  const QColor base = PixelOf(list, place.topLeft() - QPoint(5, 0));
  // 0.6 of the image over the rows' background.
  const QColor blended(static_cast<int>(255 * 0.6 + base.red() * 0.4 + 0.5), static_cast<int>(base.green() * 0.4 + 0.5),
                       static_cast<int>(base.blue() * 0.4 + 0.5));
  EXPECT_TRUE(Near(PixelOf(list, place.center()), blended)) << PixelOf(list, place.center()).name().toStdString();
  list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
  QApplication::processEvents();
  EXPECT_EQ(list->backgroundImageRect(), place);
  EXPECT_TRUE(Near(PixelOf(list, place.center()), blended));
  // Scrolling down moves the painted pixels up, so a copy of the image carried along would appear
  // just above its place, where this point lies.
  EXPECT_TRUE(Near(PixelOf(list, place.topLeft() + QPoint(0, -3)), base)) << "nothing dragged along";
  list->setBackgroundImage(QImage());
  EXPECT_TRUE(list->backgroundImageRect().isEmpty());
  EXPECT_TRUE(Near(PixelOf(list, place.center()), base));
}

TEST_F(ListViewTest, RowAndCellBoundsInTheListsOwnCoordinates) {
  LCocoaListViewImpl* list = MakeList(kNameSize);
  std::vector<std::string> rows;
  for (int i = 0; i < 60; ++i) rows.push_back("r" + std::to_string(i));
  AddRows(rows);
  window.Show(true);
  const int height = list->visualRect(list->model()->index(0, 0)).height();
  ASSERT_GT(height, 0);
  list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
  QApplication::processEvents();
  const LRectangle row = list->getRowBounds(3);
  // Row 3 is scrolled out of sight here, so its position in the viewport would be negative.
  EXPECT_EQ(row.top, 3 * height) << "not moved by scrolling";
  EXPECT_EQ(row.bottom - row.top, height);
  EXPECT_EQ(row.left, 0);
  EXPECT_GE(row.right, list->viewport()->width());
  // The header sits above the rows; without it the rows move up.
  const LRectangle header = list->manager()->getHeaderItemRect();
  EXPECT_GT(header.bottom - header.top, 0);
  EXPECT_EQ(list->viewport()->geometry().top(), header.bottom);
  list->manager()->showHeader(false);
  const LRectangle noHeader = list->manager()->getHeaderItemRect();
  // The four values joined by or give 0 only when each of them is 0.
  EXPECT_EQ(noHeader.left | noHeader.top | noHeader.right | noHeader.bottom, 0);
  EXPECT_LT(list->viewport()->geometry().top(), header.bottom);
  EXPECT_EQ(list->getRowBounds(3).top, 3 * height) << "rows keep their place in the list";
  list->manager()->showHeader(true);
  const LRectangle none = list->getRowBounds(-1);
  EXPECT_EQ(none.left | none.top | none.right | none.bottom, 0);
  // A row added but not yet shown is laid out first.
  window.AddListViewRow(kList, "late", -1, 0);
  // With rows 0 to 59 present, the late one is row 60. Its reload is still queued, so the call has
  // to carry that out before it can measure.
  EXPECT_EQ(list->getRowBounds(60).top, 60 * height);

  const LRectangle size = list->getCellBounds(3, 1);
  EXPECT_EQ(size.left, list->manager()->getColumnWidth(0));
  EXPECT_EQ(size.right - size.left, list->manager()->getColumnWidth(1));
  EXPECT_EQ(size.top, 3 * height);
  // Columns count by display position: the check boxes come first.
  list->manager()->setHasCheckboxColumn(true);
  const LRectangle box = list->getCellBounds(3, 0);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.right, 20);
  EXPECT_EQ(list->getCellBounds(3, 1).left, 20);
  // Just past each edge: row -1, row 61 where 60 is the last, and position 3 where the boxes and
  // two data columns take 0 to 2.
  for (const auto& [r, c] : std::vector<std::pair<int, int>>{{-1, 0}, {61, 0}, {3, 3}}) {
    const LRectangle outside = list->getCellBounds(r, c);
    EXPECT_EQ(outside.left | outside.top | outside.right | outside.bottom, 0) << r << ", " << c;
  }
}

TEST_F(ListViewTest, NoEmptySelectionKeepsTheLastSelectedRow) {
  LListFlags flags;
  flags.noEmptySelection = true;
  LCocoaListViewImpl* list = MakeList(kNameSize, nullptr, flags);
  AddRows({"a", "b", "c"});
  window.SetListViewSelectionCommand(kList, kSelectionCommand);
  window.Show(true);
  window.SelectListViewRow(kList, 1);
  // Selecting row 1 may itself send a command, so each case is compared with this count.
  const int commands = window.Count(kSelectionCommand);
  // 40 pixels below the last row, where a click hits no row.
  const QPoint below(10, list->visualRect(list->model()->index(2, 0)).bottom() + 40);
  const QPoint rowB = list->visualRect(list->model()->index(1, 0)).center();
  struct Case {
    const char* what;
    std::function<void()> run;
  };
  const std::vector<Case> cases = {
      {"deselect all", [&] { window.DeselectAllListViewRows(kList); }},
      {"select row -1", [&] { window.SelectListViewRow(kList, -1); }},
      {"deselect the row", [&] { window.SetListViewRowSelected(kList, 1, false); }},
      {"click on empty space", [&] { QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, below); }},
      {"control-click the row",
       [&] { QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, rowB); }},
  };
  // The cases share one list. Each has to leave row 1 selected, which is also the state the next
  // one starts from.
  for (const Case& c : cases) {
    c.run();
    EXPECT_EQ(window.GetListViewSelectedCount(kList), 1) << c.what;
    EXPECT_TRUE(window.IsListViewRowSelected(kList, 1)) << c.what;
    EXPECT_EQ(window.Count(kSelectionCommand), commands) << c.what;
  }
  // Changing which rows are selected still works.
  window.SetListViewRowSelected(kList, 2, true);
  window.SetListViewRowSelected(kList, 1, false);
  EXPECT_EQ(window.GetListViewFirstSelected(kList), 2);
  EXPECT_EQ(window.GetListViewSelectedCount(kList), 1);
  // Deleting the selected row leaves nothing to keep.
  list->manager()->deleteRow(2);
  // The rule against an empty selection applies to calls and clicks, not to the selected row going
  // away.
  EXPECT_EQ(window.GetListViewSelectedCount(kList), 0);
  // Without the flag the same click empties the selection.
  DestroyWindow();
  ASSERT_TRUE(window.CreateDialogWindow(700, 400));
  LCocoaListViewImpl* plain = MakeList(kNameSize);
  AddRows({"a", "b", "c"});
  window.Show(true);
  window.SelectListViewRow(kList, 1);
  // The point was measured on the first list. It still lies below the rows, since this list has
  // the same size and the same three rows.
  QTest::mouseClick(plain->viewport(), Qt::LeftButton, Qt::NoModifier, below);
  EXPECT_EQ(window.GetListViewSelectedCount(kList), 0);
}

namespace {

// Accepts every edit: writes the text back into the edited cell of the
// selected row, as a dialog's handler does.
class StoringEdits : public LListViewLabelEditHandler {
 public:
  StoringEdits(LWindow& window, LCocoaListViewManager* manager) : window(window), manager(manager) {}
  void OnBeginLabelEdit(int) override { ++begun; }
  void OnEndLabelEdit(int listId, const char* text) override {
    // The callback names no row, so tests select a row before opening its editor.
    const int row = window.GetListViewSelection(listId);
    window.SetListViewItemText(listId, row, manager->editedColumn(), text);
  }
  LWindow& window;
  LCocoaListViewManager* manager;
  int begun = 0;
};

QLineEdit* OpenEditor(LCocoaListViewImpl* list, int row, int column) {
  QWidget* editor = list->indexWidget(list->model()->index(row, column));
  // Gives null when neither widget is a line edit, which a test below uses to show that no editor
  // opened.
  return qobject_cast<QLineEdit*>(editor ? editor : list->focusWidget());
}

bool IsEditable(LCocoaListViewImpl* list, int column) {
  // Asks row 0, so the list needs at least one row; in an empty list the index would be invalid.
  return list->model()->flags(list->model()->index(0, column)) & Qt::ItemIsEditable;
}

}  // namespace

TEST_F(ListViewTest, ColumnsBeyondTheFirstCanBeEdited) {
  LListFlags flags;
  flags.editable = true;
  flags.singleSelection = true;
  LCocoaListViewImpl* list = MakeList(kThree, nullptr, flags);
  LCocoaListViewManager* manager = list->manager();
  AddRows({"clip", "other"});
  window.SetListViewItemText(kList, 0, 2, "Monday");
  StoringEdits handler(window, manager);
  manager->setEditHandler(&handler);
  window.Show(true);
  EXPECT_TRUE(IsEditable(list, 0));
  EXPECT_FALSE(IsEditable(list, 2));
  EXPECT_EQ(manager->editedColumn(), -1);

  list->setColumnEditable(2, true);
  EXPECT_TRUE(IsEditable(list, 2));
  EXPECT_FALSE(IsEditable(list, 1));
  // The user's way in: select the row, go to the cell and press the edit key.
  window.SelectListViewRow(kList, 0);
  list->setCurrentIndex(list->model()->index(0, 2));
  // F2 is Qt's edit key and acts on the current cell, not on the selected row. That is why the
  // current index is put on column 2 first.
  QTest::keyClick(list, Qt::Key_F2);
  QLineEdit* editor = OpenEditor(list, 0, 2);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), "Monday");
  EXPECT_EQ(manager->editedColumn(), 2);
  editor->setText("Tuesday");
  manager->endRowEditing();
  QApplication::processEvents();
  EXPECT_EQ(handler.begun, 1);
  EXPECT_EQ(Column(2), (std::vector<std::string>{"Tuesday", ""}));
  EXPECT_EQ(Column(0), (std::vector<std::string>{"clip", "other"})) << "the first column is untouched";

  // Column 0 still edits its own cell.
  window.SelectListViewRow(kList, 1);
  list->editItem(1, 0);
  editor = OpenEditor(list, 1, 0);
  ASSERT_NE(editor, nullptr);
  editor->setText("renamed");
  manager->endRowEditing();
  QApplication::processEvents();
  EXPECT_EQ(Column(0), (std::vector<std::string>{"clip", "renamed"}));
  EXPECT_EQ(Column(2), (std::vector<std::string>{"Tuesday", ""}));
  SaveScreenshot(list, "list_view_edited_column.png");

  // Display positions, not data columns: with the check-box column first,
  // position 3 is the Date column and position 0 is never editable.
  manager->setHasCheckboxColumn(true);
  list->setColumnEditable(0, true);
  EXPECT_FALSE(list->model()->flags(list->model()->index(0, manager->checkboxColumn())) & Qt::ItemIsEditable);
  // Position 0 holds the boxes, 1 Name, 2 Kind and 3 Date, so this call reaches data column 2.
  list->setColumnEditable(3, false);
  EXPECT_FALSE(IsEditable(list, 2));
  list->editItem(0, 3);
  EXPECT_EQ(OpenEditor(list, 0, 2), nullptr) << "a cell that is not editable opens no editor";
  // Still the two edits from before: a refused edit does not call the handler either.
  EXPECT_EQ(handler.begun, 2);
}

TEST_F(ListViewTest, ColumnEditabilityNeedsAnEditableList) {
  LCocoaListViewImpl* list = MakeList(kThree);
  // The row is needed for the editability check, which looks at the cells of row 0.
  AddRows({"clip"});
  list->setColumnEditable(1, true);
  for (int column : {0, 1, 2}) EXPECT_FALSE(IsEditable(list, column)) << column;
}

TEST_F(ListViewTest, CellButtonsClickOrHandThePressToTheList) {
  constexpr uint32_t kOpen = 710;
  LCocoaListViewImpl* list = MakeList(kNameSize);
  LCocoaListViewManager* manager = list->manager();
  AddRows({"b clip", "a clip", "c clip"});
  for (int row = 0; row < 3; ++row) manager->setCellButton(row, 1, "Open", kOpen);
  manager->setCellButton(3, 1, "Beyond", kOpen);  // no such row: nothing
  window.Show(true);
  const auto button = [&](int row) {
    // dynamic_cast, because the button class has no Q_OBJECT macro and qobject_cast could not tell
    // it from a plain QPushButton.
    return dynamic_cast<LCocoaListViewClickableButton*>(list->indexWidget(list->model()->index(row, 1)));
  };
  for (int row = 0; row < 3; ++row) ASSERT_NE(button(row), nullptr) << row;
  EXPECT_EQ(list->indexWidget(list->model()->index(0, 0)), nullptr);
  EXPECT_EQ(manager->dataColumnForView(button(2)), 1);
  // The viewport and the window's own widget are not cells, so both give -1 instead of a column.
  EXPECT_EQ(manager->dataColumnForView(list->viewport()), -1);
  EXPECT_EQ(manager->dataColumnForView(window.GetHandle()), -1);
  const auto clicks = [&] {
    std::vector<uint32_t> rows;
    // Keeps the row of each button command in the order they came, leaving out other commands the
    // window recorded.
    for (const auto& [command, detail] : window.details) {
      if (command == kOpen) rows.push_back(detail);
    }
    return rows;
  };

  // A plain click is the button's: its command with the row.
  QTest::mouseClick(button(1), Qt::LeftButton);
  EXPECT_EQ(clicks(), (std::vector<uint32_t>{1}));
  EXPECT_TRUE(list->selectionModel()->selectedRows().isEmpty());

  // Shift belongs to the list: it extends the selection.
  window.SelectListViewRow(kList, 0);
  QTest::mouseClick(button(2), Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_EQ(clicks().size(), 1u);
  // The selection runs from row 0, selected before, to the clicked row 2.
  EXPECT_EQ(list->selectionModel()->selectedRows().size(), 3);

  // A press that leaves the button goes to the list: it selects the row.
  window.SelectListViewRow(kList, 0);
  LCocoaListViewClickableButton* pressed = button(1);
  const QPoint start = pressed->rect().center();
  QTest::mousePress(pressed, Qt::LeftButton, Qt::NoModifier, start);
  EXPECT_TRUE(pressed->isDown());
  const QPoint outside(pressed->width() + 30, start.y());
  // A move made while the left button is held: no button changed, so the first value is NoButton,
  // and the second names the held one. Its point lies 30 pixels beyond the button's right edge.
  QMouseEvent move(QEvent::MouseMove, QPointF(outside), QPointF(pressed->mapToGlobal(outside)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(pressed, &move);
  EXPECT_FALSE(pressed->isDown());
  // The release still goes to the button, as it would for a real gesture, and the button has to
  // pass it on to the list.
  QTest::mouseRelease(pressed, Qt::LeftButton, Qt::NoModifier, outside);
  EXPECT_EQ(clicks().size(), 1u) << "no click";
  EXPECT_EQ(window.GetListViewSelection(kList), 1);
  EXPECT_EQ(list->selectionModel()->selectedRows().size(), 1);

  // Buttons follow their rows through a sort; the click reports the row as
  // it is now.
  manager->sortRowsUsingColumn(0, true);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"a clip", "b clip", "c clip"}));
  ASSERT_NE(button(0), nullptr);
  QTest::mouseClick(button(0), Qt::LeftButton);
  EXPECT_EQ(clicks(), (std::vector<uint32_t>{1, 0}));

  // Removing a button and reloading leaves the other buttons in place.
  manager->setCellButton(2, 1, nullptr, kOpen);
  // A reload resets the model, which drops the cell widgets, so the remaining buttons have to be
  // placed again.
  manager->reloadAndRestoreSelections();
  EXPECT_EQ(button(2), nullptr);
  EXPECT_NE(button(1), nullptr);
}

TEST_F(ListViewTest, ImageListsAndIcons) {
  LCocoaListViewImpl* list = MakeList(kNameSize);
  LCocoaListViewManager* manager = list->manager();
  const auto filled = [](QColor colour) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
  };
  // The middle entry has no image but keeps index 1, so that blue stays at 2. This differs from
  // setImages, where an id without an image takes no index.
  LGuiImageListItem red{nullptr, filled(Qt::red)}, empty, blue{nullptr, filled(Qt::blue)};
  LGuiImageList images;
  for (LGuiImageListItem* item : {&red, &empty, &blue}) images.AddTail(item);
  const int earlier[] = {304, 0};
  manager->setImages(earlier);
  manager->setImageList(images);
  EXPECT_EQ(manager->imageCount(), 3) << "the list replaces the images, one index per entry";
  for (int image : {0, 1, 2}) window.AddListViewRow(kList, "row", image, 0);
  manager->ReloadAndRestoreSelectionsNow(true);
  const auto shown = [&](int row) {
    // Samples the middle of the 16 by 16 icon, away from its edges.
    return list->model()->index(row, 0).data(Qt::DecorationRole).value<QIcon>().pixmap(16).toImage().pixelColor(8, 8);
  };
  EXPECT_EQ(shown(0), QColor(Qt::red));
  EXPECT_FALSE(list->model()->index(1, 0).data(Qt::DecorationRole).isValid()) << "an entry without an image";
  EXPECT_EQ(shown(2), QColor(Qt::blue));

  LGuiIcon icons[3];
  icons[0].SetImage(filled(Qt::green));
  icons[1].SetImage(filled(Qt::yellow));
  // A copy of the first icon counts as the same one, so the call below adds two images to the
  // three present, not three.
  icons[2] = icons[0];  // the same icon again
  manager->setIcons(icons, 3);
  EXPECT_EQ(manager->imageCount(), 5);
  manager->setIcons(icons + 1, 1);
  EXPECT_EQ(manager->imageCount(), 5) << "already in the list";
  LGuiIcon none;
  manager->setIcons(&none, 1);
  // A null array adds nothing, even with a count of 4.
  manager->setIcons(nullptr, 4);
  EXPECT_EQ(manager->imageCount(), 5);
  // Indexes 0 to 2 come from the image list, 3 is green and 4 is yellow. Row 1 had shown no image
  // so far.
  manager->setItemImage(4, 1, 0, false);
  EXPECT_EQ(shown(1), QColor(Qt::yellow));
}

// A column is never narrower than its title, whatever its minimum in
// characters, a stored width or a width set later asks for.
TEST_F(ListViewTest, ColumnsKeepTheirTitlesWhole) {
  // "Scheduled start" has 15 characters but asks for a minimum of 2, so a width taken from the
  // minimum alone would cut it off.
  const LVColDynamicGlobal columns[] = {{"Name", 10, 0, true},
                                        {"Scheduled start", 2, 0, false},
                                        {"Duration", 1, 0, false},
                                        {nullptr, 0, 0, false}};
  LCocoaListViewImpl* list = MakeList(columns);
  LCocoaListViewManager* manager = list->manager();
  QHeaderView* header = list->header();
  // 5 points is too narrow for either title, so the width set has to give way to the title's
  // width.
  manager->setColumnWidth(5, 1);
  manager->setColumnWidth(5, 2);
  manager->adjustColumns(columns);
  window.Show(true);
  QApplication::processEvents();
  // Column 0 is left out because it grows, and its width comes from the free space.
  for (int column : {1, 2}) {
    const QString title = header->model()->headerData(column, Qt::Horizontal).toString();
    // The title's width in the header's own font plus the style's margin on both sides, which is
    // the least room that shows it whole.
    const int need = header->fontMetrics().horizontalAdvance(title) +
                     2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    EXPECT_GE(header->sectionSize(column), need) << title.toStdString();
  }
}
