// The recordings tab's Save as GIF and Extract Audio from the main window on
// the test X server: the toolbar's commands reach the list, the save panel
// is answered, and the info bar offers the new file; its "Edit Video"
// button, clicked with xdotool, opens the file in the desktop's program (a
// stand-in opener on PATH records what it was given). The Delete key deletes
// the selected recording after a question.
// test-labels: x11 pulse ffmpeg
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFileDialog>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/library/recordings_panel.h"
#include "app/main/main_dialog.h"
#include "app/main/main_window_test_support.h"
#include "app/main/message_box.h"
#include "app/options/output_naming.h"
#include "core/files/file.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/paint/info_bar.h"
#include "gui/window/file_panels.h"
#include "gui/window/message_box.h"
#include "gui/window/window_test_app.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

// Drives the real main window through a saved clip's conversion and deletion, with every prompt
// answered by a hook. Each test puts clip.mp4 in the default record folder before opening the
// window, waits until the list shows exactly one row, selects it, and then sends a toolbar command
// or a key. The hooks put the text of message boxes in boxes, so a test can check which questions
// were asked, or that none were. TearDown undoes the process-wide state, PATH and the hooks, even
// after a failed assertion has ended a test early.
class ConvertFromMainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp("xcb");
    home = PrepareTestHome("movra-main-convert");
    StoreRecordingPresets({{"WarnShortMovie", "0"}, {"MinimizeOnScreenCapture", "0"}});
    LSetMessageBoxHook([this](LMessageBoxRequest& request) {
      boxes.push_back(request.title + ": " + request.text);
      return 1;
    });
    // Copied into a string because a later setenv can invalidate the pointer getenv returned. The
    // fallback keeps the restore valid when PATH was unset.
    savedPath = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
  }
  void TearDown() override {
    setenv("PATH", savedPath.c_str(), 1);
    LFileDialogSetTestHook({});
    // The window goes down while the message box hook is still in place, so a box raised during
    // shutdown gets an answer instead of waiting for a user.
    ShutDownMainWindow(window);
    LSetMessageBoxHook(nullptr);
  }
  QImage Grab() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen->grabWindow(window->GetNativeWindow()->winId()).toImage().convertToFormat(QImage::Format_RGB32);
  }

  std::string home, savedPath;
  std::vector<std::string> boxes;
  std::unique_ptr<MainDialog> window;
};

}  // namespace

TEST_F(ConvertFromMainWindow, SaveAsGifAndExtractAudioOfferTheNewFile) {
  char folder[260] = {};
  SettingsGetDefaultRecordFolder(folder);
  const std::string clip = std::string(folder) + "/clip.mp4";
  ASSERT_EQ(MakeRedToneClip(clip), "");
  const std::string out = home + "/Out";
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
  std::string answer, title;
  // The hook holds answer and title by reference: set answer before each command that opens the
  // panel, and read title after it.
  LFileDialogSetTestHook([&](QFileDialog& dialog) {
    title = dialog.windowTitle().toStdString();
    dialog.selectFile(QString::fromStdString(answer));
    return true;
  });
  OpenMainWindow(window);
  window->ShowRecordingsView(true);
  MovraRecordingsPanel* list = nullptr;
  // The panel pointer is fetched again on each pass because it can be null at first; the row count
  // is read only once it is set.
  ASSERT_TRUE(LTestRunUntil(
      [&] {
        list = window->GetRecordingsListPanel();
        return list && list->GetListViewRowCount(MovraRecordingsPanel::kListId) == 1;
      },
      30000));
  list->SelectListViewRow(MovraRecordingsPanel::kListId, 0);

  // The toolbar's "Save as GIF" (2717).
  answer = out + "/clip.gif";
  window->OnCommand(2717, 0);
  EXPECT_EQ(title, "Save Recording As...");
  // Checked without a wait, so the command has to finish writing the file before OnCommand
  // returns.
  ASSERT_TRUE(LFileExists(answer.c_str()));
  EXPECT_EQ(Probe("-show_entries stream=codec_name -of csv=p=0", answer), "gif");
  LInfoBar* bar = window->GetInfoBar();
  ASSERT_NE(bar, nullptr);
  QWidget* view = window->GetControlView(kCtlInfoBar);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(LTestRunUntil([&] { return view->isVisible(); }, 10000));
  EXPECT_EQ(bar->GetMessage(), "clip.gif has been saved. The recommended GIF length is 6 seconds.");
  EXPECT_EQ(bar->GetButton(0).text, "Trim Video");
  EXPECT_EQ(bar->GetButton(1).text, "Show in Folder");
  // The click below is aimed from this rectangle, so it must have been laid out first; an empty
  // one gives no usable target.
  ASSERT_TRUE(LTestRunUntil([&] { return !bar->GetButton(0).area.IsEmpty(); }, 10000));
  if (const char* shot = getenv("MOVRA_CONVERT_SCREENSHOT")) Grab().save(QString(shot));

  // Its editor button, clicked: the new file in the desktop's program.
  const std::string bin = home + "/bin", opened = home + "/opened";
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  // The script writes its arguments one per line to a temporary file and then renames it, so the
  // wait for the opened file can't see it half written.
  WriteFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + opened + ".tmp' && mv '" + opened + ".tmp' '" +
                                   opened + "'\n");
  ASSERT_EQ(chmod((bin + "/xdg-open").c_str(), 0755), 0);
  setenv("PATH", (bin + ":" + savedPath).c_str(), 1);
  const LRectangle area = bar->GetButton(0).area;
  // The centre of the button in the view's coordinates, turned into screen coordinates for
  // xdotool: left 10, right 90, top 4 and bottom 28 would give (50, 16).
  const QPoint at = view->mapToGlobal(QPoint((area.left + area.right) / 2, (area.top + area.bottom) / 2));
  LTestXdotool("mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
  ASSERT_TRUE(LTestRunUntil([&] { return LFileExists(opened.c_str()); }, 30000));
  // The exact match also proves there was a single argument, since a second would add a line.
  EXPECT_EQ(ReadFile(opened), "file://" + answer + "\n");
  setenv("PATH", savedPath.c_str(), 1);

  // The toolbar's "Extract Audio as" MP3 (2714): "Save Audio As...".
  list->SelectListViewRow(MovraRecordingsPanel::kListId, 0);
  answer = out + "/clip_audio.mp3";
  window->OnCommand(2714, 0);
  EXPECT_EQ(title, "Save Audio As...");
  ASSERT_TRUE(LFileExists(answer.c_str()));
  EXPECT_EQ(Probe("-show_entries stream=codec_name -of csv=p=0", answer), "mp3");
  ASSERT_TRUE(LTestRunUntil([&] { return view->isVisible(); }, 10000));
  // The same bar served the GIF, so its message, not its visibility, shows that this result is the
  // audio file.
  EXPECT_EQ(bar->GetMessage(), "clip_audio.mp3 has been saved. You can open it in your audio editor.");
  EXPECT_EQ(bar->GetButton(0).text, "Edit Audio");
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// The Delete key deletes the selected recording after the same question as
// the menu's item; a refused question keeps it.
TEST_F(ConvertFromMainWindow, TheDeleteKeyDeletesTheSelectedRecording) {
  char folder[260] = {};
  SettingsGetDefaultRecordFolder(folder);
  const std::string clip = std::string(folder) + "/clip.mp4";
  int status = -1;
  // One second at 10 frames per second, so ten small frames without sound. Error output is merged
  // in so that a failed run explains itself.
  const std::string made =
      ReadCommand("ffmpeg -nostdin -v error -y -f lavfi -i color=c=red:s=160x120:r=10:d=1 -c:v libx264 -pix_fmt "
                  "yuv420p '" + clip + "' 2>&1",
                  &status);
  ASSERT_EQ(status, 0) << made;
  int answer = 2;  // "Cancel"
  // The list asks through the toolkit's box.
  LMessageBoxSetTestHook([&](LMessageBoxInfo& info) {
    boxes.push_back(std::string(info.messageText) + ": " +
                    (info.informativeText.data ? info.informativeText.data : ""));
    return answer;
  });
  // Clears the hook on every way out of the test, including a failed assertion, because the hook
  // refers to the local answer. Being declared later, this object is destroyed before answer.
  struct Unhook {
    ~Unhook() { LMessageBoxSetTestHook({}); }
  } unhook;
  OpenMainWindow(window);
  window->ShowRecordingsView(true);
  MovraRecordingsPanel* list = nullptr;
  ASSERT_TRUE(LTestRunUntil(
      [&] {
        list = window->GetRecordingsListPanel();
        return list && list->GetListViewRowCount(MovraRecordingsPanel::kListId) == 1;
      },
      30000));
  list->SelectListViewRow(MovraRecordingsPanel::kListId, 0);
  // The refusal comes first because accepting removes the only recording.
  for (const int given : {2, 1}) {
    SCOPED_TRACE(given);
    answer = given;
    // boxes keeps growing over both rounds, so each waits for one more than it started with: 0 to
    // 1, then 1 to 2.
    const size_t asked = boxes.size();
    TypeKeys(*window, "Delete");
    ASSERT_TRUE(LTestRunUntil([&] { return boxes.size() == asked + 1; }, 10000)) << "no question";
    EXPECT_NE(boxes.back().find("Are you sure you want to"), std::string::npos) << boxes.back();
    if (given == 2) {
      // Lets queued events run, so that a deletion wrongly started after the refusal has a chance
      // to show before the checks.
      LRunLoopPumpEvents();
      EXPECT_TRUE(LFileExists(clip.c_str()));
      EXPECT_EQ(list->GetListViewRowCount(MovraRecordingsPanel::kListId), 1);
    }
  }
  // The file and its row are waited for separately, as the list may catch up after the file is
  // gone.
  EXPECT_TRUE(LTestRunUntil([&] { return !LFileExists(clip.c_str()); }, 10000));
  EXPECT_TRUE(LTestRunUntil([&] { return list->GetListViewRowCount(MovraRecordingsPanel::kListId) == 0; }, 10000));
  KeepScreenshot("recordings-list-after-delete-key");
}
