/*
 * Tests the format registry and the drop targets, partly through real Qt drag events and partly by
 * calling a target directly. RecordingTarget and CopyHandler note what they are given, and
 * DragAndDrop plays an enter followed by a drop on a view. The targets and handlers live on the
 * stack, so the tests that attach them to a view take them off again before the window goes.
 */
#include "gui/window/drag_drop.h"

#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "gui/window/views.h"
#include "gui/window/window.h"
#include "gui/window/window_test_app.h"

namespace {

class RecordingTarget : public LDropTarget {
 public:
  using LDropTarget::LDropTarget;
  std::vector<std::string> files;
  std::string bytes;
  uint32_t droppedType = 0;
  LPixelPoint enteredAt;
  bool keep = true;
  void OnDragEnter(const LPixelPoint& point) override { enteredAt = point; }
  // Copies the content and leaves the pointer filled, so the caller deletes the data. The casts
  // tell the two kinds of data apart, and the field of the other kind stays as it was.
  void OnDrop(uint32_t id, std::unique_ptr<LDropData>& data, const LPixelPoint&) override {
    droppedType = id;
    if (auto* list = dynamic_cast<LDropFileList*>(data.get())) files = list->paths;
    if (auto* block = dynamic_cast<LDropBytes*>(data.get())) bytes.assign(block->bytes.begin(), block->bytes.end());
  }
};

class CopyHandler : public LDragDropHandler {
 public:
  int drops = 0;
  void OnDragDrop(const QMimeData&, LViewRef) override { ++drops; }
};

// Drags data from outside the program over the view and drops it; answers
// whether the enter and the drop were accepted.
std::pair<bool, bool> DragAndDrop(QWidget* view, QMimeData& data, QPoint at) {
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(view, &enter);
  // No drop follows a refused enter, as in a real drag, so the second value says something only
  // when the first is true.
  if (!enter.isAccepted()) return {false, false};
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(view, &drop);
  return {true, drop.isAccepted()};
}

}  // namespace

TEST(DragDropTest, FormatRegistry) {
  LTestApp();
  EXPECT_EQ(LGetClipboardFormatName(0), "");
  EXPECT_EQ(LGetClipboardFormatName(123456), "");
  const uint32_t png = LRegisterClipboardFormat("image/png");
  EXPECT_NE(png, 0u);
  EXPECT_EQ(LRegisterClipboardFormat("image/png"), png);
  const uint32_t jpeg = LRegisterClipboardFormat("image/jpeg");
  // Asking for a known name used up no number, so the next new name gets the following id. This
  // holds only as long as neither name was registered earlier in the process, because the registry
  // is never emptied.
  EXPECT_EQ(jpeg, png + 1);
  EXPECT_EQ(LGetClipboardFormatName(png), "image/png");
  // The order matters: asking for the name of the files id ties the two together, and the
  // registration below then finds that entry instead of giving out a number.
  EXPECT_EQ(LGetClipboardFormatName(kLClipboardFormatFiles), kLFileListMimeType);
  EXPECT_EQ(LRegisterClipboardFormat(kLFileListMimeType), kLClipboardFormatFiles);
}

TEST(DragDropTest, DroppedFilesArriveSortedWithoutRegardToCase) {
  LTestApp();
  LWindow window;
  ASSERT_TRUE(window.CreateDialogWindow(300, 200));
  window.ShowModeless(nullptr, 2, true);
  auto* view = static_cast<LCocoaViewBase*>(window.GetHandle());
  RecordingTarget target(kLClipboardFormatFiles, &window, view);
  view->setDropTarget(&target);
  QMimeData data;
  data.setUrls(
      {QUrl::fromLocalFile("/tmp/b.txt"), QUrl::fromLocalFile("/tmp/A.txt"), QUrl::fromLocalFile("/tmp/c.txt")});
  EXPECT_EQ(DragAndDrop(view, data, QPoint(30, 40)), std::make_pair(true, true));
  EXPECT_EQ(target.droppedType, kLClipboardFormatFiles);
  EXPECT_EQ(target.files, (std::vector<std::string>{"/tmp/A.txt", "/tmp/b.txt", "/tmp/c.txt"}));
  const double scale = window.GetBackingScale();
  // The view is the window's own content view, so just the scale applies: at scale 2 the point
  // (30, 40) arrives as (60, 80).
  EXPECT_EQ(target.enteredAt.x, static_cast<int32_t>(30 * scale));
  EXPECT_EQ(target.enteredAt.y, static_cast<int32_t>(40 * scale));
  EXPECT_EQ(target.GetFoundType(), 0u);  // reset after the drop
  view->setDropTarget(nullptr);
  window.Destroy();
}

TEST(DragDropTest, OutsideDragsOverATypedTargetNeedAHandler) {
  LTestApp();
  LWindow window;
  ASSERT_TRUE(window.CreateDialogWindow(300, 200));
  window.ShowModeless(nullptr, 2, true);
  auto* view = static_cast<LCocoaViewBase*>(window.GetHandle());
  RecordingTarget target(LRegisterClipboardFormat("application/x-movra-test"), &window, view);
  view->setDropTarget(&target);
  QMimeData data;
  data.setData("application/x-movra-test", "payload");
  // From another program, a target that does not take files refuses.
  EXPECT_EQ(DragAndDrop(view, data, QPoint(5, 5)).first, false);
  CopyHandler handler;
  view->setDragDropHandler(&handler);
  // The same drag is accepted once a handler is set. The handler takes the drop and the typed
  // target gets nothing, which is why its bytes stay empty.
  EXPECT_EQ(DragAndDrop(view, data, QPoint(5, 5)), std::make_pair(true, true));
  EXPECT_EQ(handler.drops, 1);
  EXPECT_TRUE(target.bytes.empty());
  view->setDragDropHandler(nullptr);
  view->setDropTarget(nullptr);
  window.Destroy();
}

TEST(DragDropTest, BytesOfTheAcceptedFormat) {
  LTestApp();
  LWindow window;
  ASSERT_TRUE(window.CreateDialogWindow(300, 200));
  // This target is never attached to the view: the calls below go straight to it and pass by the
  // view's own rules for outside drags.
  RecordingTarget target(LRegisterClipboardFormat("application/x-movra-bytes"), &window, window.GetHandle());
  QMimeData data;
  // A format the target does not accept comes first, so the search has to go past it.
  data.setData("text/plain", "ignored");
  // The length is given because the data holds a zero byte, which would otherwise end the string
  // after two bytes. The expected string below needs it for the same reason.
  data.setData("application/x-movra-bytes", QByteArray("\x01\x02\x00\x03", 4));
  // The enter picks the format that PerformDrop then reads, so without it there would be no type
  // to drop.
  ASSERT_EQ(target.DragEntered(data, 1, 1, window.GetHandle()), 1);
  EXPECT_TRUE(target.PerformDrop(data, 1, 1, window.GetHandle()));
  EXPECT_EQ(target.bytes, std::string("\x01\x02\x00\x03", 4));
  window.Destroy();
}
