// A drag from another X client that offers its file by Direct Save: the
// source here is a small X client of the test's own (its own connection, on
// its own thread) that speaks the drag protocol and writes the file where
// the drop target's property names it.
// test-labels: x11
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileDialog>
#include <QMimeData>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/settings/prefs.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/drag_drop.h"
#include "gui/window/file_panels.h"
#include "gui/window/message_box.h"
#include "gui/window/promised_files.h"
#include "gui/window/views.h"
#include "gui/window/window.h"
#include "gui/window/window_test_app.h"

// Xlib after Qt: its macros clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

class FilesTarget : public LDropTarget {
 public:
  using LDropTarget::LDropTarget;
  std::vector<std::string> files;
  int drops = 0;
  void OnDrop(uint32_t, std::unique_ptr<LDropData>& data, const LPixelPoint&) override {
    ++drops;
    if (auto* list = dynamic_cast<LDropFileList*>(data.get())) files = list->paths;
  }
};

// The drag source. Run() drags to the target window's point and drops;
// offerDirectSave false offers only an unrelated type.
class DirectSaveSource {
 public:
  std::string offeredName = "a.png";
  std::string content = "picture bytes";
  bool offerDirectSave = true;
  // What the source saw.
  std::atomic<bool> accepted{false}, finished{false}, asked{false};
  std::string writtenTo;

  void Run(unsigned long target, int rootX, int rootY) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom selection = XInternAtom(d, "XdndSelection", False), save = XInternAtom(d, "XdndDirectSave0", False),
               other = XInternAtom(d, "application/x-movra-other", False), plain = XInternAtom(d, "text/plain", False),
               copy = XInternAtom(d, "XdndActionCopy", False);
    XSetSelectionOwner(d, selection, w, CurrentTime);
    XChangeProperty(d, w, save, plain, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(offeredName.data()),
                    int(offeredName.size()));
    Send(d, target, "XdndEnter", {long(w), 5L << 24, long(offerDirectSave ? save : other), 0, 0});
    Send(d, target, "XdndPosition", {long(w), 0, (long(rootX) << 16) | rootY, CurrentTime, long(copy)});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool dropped = false;
    while (!finished && std::chrono::steady_clock::now() < deadline) {
      if (!XPending(d)) {
        usleep(5000);
        continue;
      }
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == ClientMessage && e.xclient.message_type == XInternAtom(d, "XdndStatus", False) && !dropped) {
        accepted = e.xclient.data.l[1] & 1;
        // Dropped whether accepted or not: a refused drop must say so.
        dropped = true;
        Send(d, target, "XdndDrop", {long(w), 0, CurrentTime, 0, 0});
      } else if (e.type == ClientMessage && e.xclient.message_type == XInternAtom(d, "XdndFinished", False)) {
        finished = true;
      } else if (e.type == SelectionRequest) {
        Answer(d, w, e.xselectionrequest, save);
      }
    }
    XDestroyWindow(d, w);
    XCloseDisplay(d);
  }

 private:
  static void Send(Display* d, unsigned long target, const char* type, std::vector<long> values) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.message_type = XInternAtom(d, type, False);
    e.xclient.format = 32;
    for (size_t i = 0; i < 5; ++i) e.xclient.data.l[i] = values[i];
    XSendEvent(d, target, False, NoEventMask, &e);
    XFlush(d);
  }

  // Writes the file at the address the target left in our property and
  // answers "S" (or "E" when the address is not a local file).
  void Answer(Display* d, Window w, const XSelectionRequestEvent& request, Atom save) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    if (request.target == save) {
      asked = true;
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      XGetWindowProperty(d, w, save, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after, &data);
      const std::string uri = data ? std::string(reinterpret_cast<char*>(data), count) : "";
      if (data) XFree(data);
      // file://host/path
      const size_t slash = uri.rfind("file://", 0) == 0 ? uri.find('/', 7) : std::string::npos;
      const char* answer = "E";
      if (slash != std::string::npos) {
        writtenTo = QUrl::fromPercentEncoding(QByteArray::fromStdString(uri.substr(slash))).toStdString();
        movra_testing::WriteFile(writtenTo, content);
        answer = "S";
      }
      XChangeProperty(d, request.requestor, request.property, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(answer), 1);
      reply.property = request.property;
    }
    XSendEvent(d, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(d);
  }
};

class PromisedFilesX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs the X server of the test services";
    LTestApp("xcb");
    home = movra_testing::MakeFreshHome("movra-promised");
    ASSERT_FALSE(home.empty());
    LPrefsFlushCache();
    ASSERT_TRUE(window.CreateDialogWindow(300, 200));
    window.ShowModeless(nullptr, 2, true);
    ASSERT_TRUE(LTestWaitUntilPlaced(window));
    view = static_cast<LCocoaViewBase*>(window.GetHandle());
    view->setDropTarget(&target);
  }
  void TearDown() override {
    LMessageBoxSetTestHook({});
    LFileDialogSetTestHook(nullptr);
    if (view) view->setDropTarget(nullptr);
    window.Destroy();
    LPrefsFlushCache();
  }

  // Drags from the source onto the middle of the window and waits for the
  // source to hear the end of the drop.
  void Drag(DirectSaveSource& source) {
    QWidget* top = window.GetNativeWindow();
    const QPoint middle = top->mapToGlobal(QPoint(top->width() / 2, top->height() / 2));
    const unsigned long id = top->winId();
    std::thread thread([&] {
      source.Run(id, middle.x(), middle.y());
      // Wakes the event loop to see the end.
      QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    });
    EXPECT_TRUE(LTestRunUntil([&] { return source.finished.load(); }, 60000));
    thread.join();
  }

  std::string home;
  LWindow window;
  LCocoaViewBase* view = nullptr;
  FilesTarget target{kLClipboardFormatFiles, &window, nullptr};
};

// "Move to folder...": the source writes into our private temporary folder,
// and the file is moved beside an existing one of its name under the next
// free numbered name; the drop hands the moved path to the target.
TEST_F(PromisedFilesX11Test, TheSourceWritesTheFileAndItIsMovedToTheChosenFolder) {
  const std::string destination = home + "/Pictures";
  ASSERT_EQ(mkdir(destination.c_str(), 0700), 0);
  movra_testing::WriteFile(destination + "/a.png", "older");
  std::vector<std::string> titles;
  LMessageBoxSetTestHook([&](LMessageBoxInfo& info) {
    // A question by its first button, a notice by its text.
    titles.push_back(std::string(info.messageText) + ": " +
                     (info.button2[0] ? info.button1 : info.informativeText.GetText()));
    return std::string(info.button3) == "Move to folder..." ? 3 : 2;
  });
  LFileDialogSetTestHook([&](QFileDialog& dialog) {
    dialog.selectFile(QString::fromStdString(destination));
    return true;
  });
  DirectSaveSource source;
  Drag(source);
  EXPECT_TRUE(source.accepted);
  EXPECT_TRUE(source.asked);
  // The source wrote into a fresh folder of ours, private to the user.
  const std::string folder = source.writtenTo.substr(0, source.writtenTo.rfind('/'));
  EXPECT_EQ(source.writtenTo.substr(folder.size()), "/a.png");
  EXPECT_NE(folder, destination);
  ASSERT_EQ(target.drops, 1);
  ASSERT_EQ(target.files.size(), 1u);
  EXPECT_EQ(target.files[0], destination + "/a_0.png");
  EXPECT_EQ(movra_testing::ReadFile(destination + "/a_0.png"), "picture bytes");
  EXPECT_EQ(movra_testing::ReadFile(destination + "/a.png"), "older");
  EXPECT_NE(access(folder.c_str(), F_OK), 0);  // emptied and removed
  char stored[260];
  _LUserSettingGetString("Settings", "PasteboardPromisedFilesDestinationFolder", "", stored);
  EXPECT_EQ(std::string(stored), destination);
  // The question, the renaming the progress window reports, the end.
  EXPECT_EQ(titles, (std::vector<std::string>{
                        "Source Application Destination Folder: Copy",
                        "Getting Files From Source Application: \"a.png\" already exists in the target folder. It "
                        "will be renamed to \"a_0.png\"",
                        "Successful Copy From Source Application: Show in Folder"}));
}

// A name the source offers is only ever a name inside our folder.
TEST_F(PromisedFilesX11Test, AnOfferedNameWithAPathIsRefused) {
  int boxes = 0;
  LMessageBoxSetTestHook([&](LMessageBoxInfo&) { return ++boxes, 2; });
  DirectSaveSource source;
  source.offeredName = "../../escape.png";
  Drag(source);
  EXPECT_FALSE(source.asked);
  EXPECT_EQ(target.drops, 0);
  EXPECT_EQ(boxes, 0);
}

// Cancel in the first question: nothing is dropped and the written file
// goes with its folder.
TEST_F(PromisedFilesX11Test, CancelDeletesWhatTheSourceWrote) {
  LMessageBoxSetTestHook([&](LMessageBoxInfo&) { return 2; });
  DirectSaveSource source;
  Drag(source);
  EXPECT_TRUE(source.asked);
  EXPECT_EQ(target.drops, 0);
  EXPECT_NE(access(source.writtenTo.c_str(), F_OK), 0);
}

// A drag that offers neither files nor Direct Save is refused.
TEST_F(PromisedFilesX11Test, ADragWithoutTheOfferIsRefused) {
  DirectSaveSource source;
  source.offerDirectSave = false;
  Drag(source);
  EXPECT_FALSE(source.accepted);
  EXPECT_FALSE(source.asked);
  EXPECT_EQ(target.drops, 0);
}

}  // namespace
