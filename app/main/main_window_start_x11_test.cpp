// The main window started with "-record" on its own command line, as
// "movra -record" starts it: the recording's capture is the first the window
// opens (no idle preview is started and stopped before it), and a start that
// does not come to record shows the idle preview as any start does. With the
// capture started ahead (as the program starts it before the window), the
// recording takes it over and the window shows once the recording runs; a
// question during the start ends it and shows the screen in the preview. A
// Record that reaches the window while it waits ready starts its capture the
// same way, before the window's own start.
// test-labels: x11 pulse ffmpeg
#include "app/main/main_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/main/capture_ahead.h"
#include "core/ipc/pipe.h"
#include "core/testing/test_support.h"

#include "app/main/main_window_test_support.h"
#include "app/main/message_box.h"
#include "core/os/startup.h"
#include "core/settings/settings.h"
#include "gui/window/window_test_app.h"

// Xlib's names last: its macros would rename the toolkit's.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "platform/sys/x11/x11_test_util.h"

using namespace movra_main_testing;

namespace {

class MainWindowStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp("xcb");
    home = PrepareTestHome("movra-main-window-start");
    StoreRecordingPresets();
    LSetMessageBoxHook([this](LMessageBoxRequest& request) {
      boxes.push_back(request.title + ": " + request.text);
      return 1;
    });
    // The process's own command line as the window reads it.
    saved.assign(LUnixAppGetArguments(), LUnixAppGetArguments() + LUnixAppGetArgumentCount());
    char program[] = "movra";
    char record[] = "-record";
    char* arguments[] = {program, record, nullptr};
    LUnixAppCopyCommandLineArguments(2, arguments);
  }
  void TearDown() override {
    ShutDownMainWindow(window);
    MovraEndCaptureAhead();
    LSetMessageBoxHook(nullptr);
    std::vector<std::string> copies(saved.begin(), saved.end());
    std::vector<char*> arguments;
    for (std::string& argument : copies) arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    LUnixAppCopyCommandLineArguments(int(copies.size()), arguments.data());
  }
  std::string Boxes() const {
    std::string text;
    for (const std::string& box : boxes) text += "[" + box + "] ";
    return text;
  }

  std::string home;
  std::vector<std::string> boxes;
  std::vector<std::string> saved;
  std::unique_ptr<MainDialog> window;
};

TEST_F(MainWindowStartTest, TheRecordingIsTheFirstCaptureOfTheWindow) {
  OpenMainWindow(window, false);
  ASSERT_TRUE(WaitRecording(*window, true)) << Boxes();
  // Sessions are numbered from 1 in the order the captures started.
  EXPECT_EQ(1u, window->GetSessionId());
  window->SendCommand(kCmdStopButton);
  const std::string path = WaitRecordingFinished(*window, home);
  ASSERT_FALSE(path.empty());
  EXPECT_NE(Probe("-show_entries stream=codec_type", path).find("video"), std::string::npos);
  // After the stop the idle preview runs as after any recording.
  LVideoFrame frame;
  EXPECT_TRUE(LTestRunUntil([&] { return window->CopyNewestFrame(frame); }, 60000)) << "no preview";
}

TEST_F(MainWindowStartTest, AStartThatDoesNotRecordShowsThePreview) {
  // An output format the program does not know: the start says so and does
  // not record.
  ASSERT_TRUE(LUserSettingSetString("ScreenVideoSettings", "Format", ".nosuchformat"));
  OpenMainWindow(window, false);
  LVideoFrame frame;
  EXPECT_TRUE(LTestRunUntil([&] { return window->CopyNewestFrame(frame); }, 60000)) << "no preview";
  EXPECT_FALSE(window->IsRecording());
  ASSERT_EQ(1u, boxes.size()) << Boxes();
  EXPECT_NE(boxes[0].find("not an output format"), std::string::npos) << boxes[0];
}

// Notes whether the main window records when it is first shown.
class FirstShowWatch : public QObject {
 public:
  bool shown = false;
  bool recording = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    MainDialog* main = LGetMainDialog();
    if (!shown && event->type() == QEvent::Show && main && watched == main->GetNativeWindow()) {
      shown = true;
      recording = main->IsRecording();
    }
    return false;
  }
};

TEST_F(MainWindowStartTest, TheRecordingTakesTheCaptureStartedAheadAndTheWindowShowsOnceItRuns) {
  char program[] = "movra";
  char record[] = "-record";
  const char* const arguments[] = {program, record};
  MovraStartCaptureAhead(2, arguments, false);
  ASSERT_TRUE(MovraIsCaptureAhead());
  FirstShowWatch watch;
  qApp->installEventFilter(&watch);
  OpenMainWindow(window, false);
  ASSERT_TRUE(WaitRecording(*window, true)) << Boxes();
  qApp->removeEventFilter(&watch);
  EXPECT_FALSE(MovraIsCaptureAhead());
  EXPECT_TRUE(watch.shown);
  EXPECT_TRUE(watch.recording) << "the window showed before its recording ran";
  window->SendCommand(kCmdStopButton);
  const std::string path = WaitRecordingFinished(*window, home);
  ASSERT_FALSE(path.empty());
  EXPECT_NE(Probe("-show_entries stream=codec_type", path).find("video"), std::string::npos);
}

TEST_F(MainWindowStartTest, AQuestionBeforeTheRecordingShowsTheScreenAndEndsTheCaptureStartedAhead) {
  // The middle of the screen is recorded, so the window (centred on a
  // first start) is over it, and the minimising question is asked.
  ASSERT_TRUE(LUserSettingSetString("Settings", "WarnMinimizingMovra", "1"));
  ASSERT_TRUE(LUserSettingSetString("Settings", "ScreenCaptureLeft", "800"));
  ASSERT_TRUE(LUserSettingSetString("Settings", "ScreenCaptureTop", "440"));
  ASSERT_TRUE(LUserSettingSetString("Settings", "ScreenCaptureRight", "1120"));
  ASSERT_TRUE(LUserSettingSetString("Settings", "ScreenCaptureBottom", "640"));
  char program[] = "movra";
  char record[] = "-record";
  const char* const arguments[] = {program, record};
  MovraStartCaptureAhead(2, arguments, false);
  ASSERT_TRUE(MovraIsCaptureAhead());
  bool asked = false, ahead = true, visible = false, preview = false;
  LSetMessageBoxHook([&](LMessageBoxRequest& request) {
    boxes.push_back(request.title + ": " + request.text);
    if (request.text.find("will now be") == std::string::npos) return 1;
    asked = true;
    ahead = MovraIsCaptureAhead();
    visible = window && window->GetNativeWindow() && window->GetNativeWindow()->isVisible();
    LVideoFrame frame;
    preview = LTestRunUntil([&] { return window->CopyNewestFrame(frame); }, 60000);
    return 1;  // "Start Recording"
  });
  OpenMainWindow(window, false);
  ASSERT_TRUE(WaitRecording(*window, true)) << Boxes();
  ASSERT_TRUE(asked) << Boxes();
  EXPECT_FALSE(ahead) << "the capture started ahead went on through the question";
  EXPECT_TRUE(visible) << "the question came without its window";
  EXPECT_TRUE(preview) << "the preview showed nothing while the question was up";
  window->SendCommand(kCmdStopButton);
  EXPECT_FALSE(WaitRecordingFinished(*window, home).empty());
}

// Repaints a window on the first event the toolkit delivers while armed.
class PaintOnFirstEvent : public QObject {
 public:
  PaintOnFirstEvent(LTestColourWindow& window, uint32_t rgb) : m_window(window), m_rgb(rgb) {}
  bool armed = false;
  bool painted = false;

 protected:
  bool eventFilter(QObject*, QEvent*) override {
    if (armed && !painted) {
      painted = true;
      m_window.SetColour(m_rgb);
    }
    return false;
  }

 private:
  LTestColourWindow& m_window;
  uint32_t m_rgb;
};

// Each way of giving Record to the window while it waits ready: a later
// start's "movra -record", and the Rec button.
class ReadyWindowRecordTest : public MainWindowStartTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void GiveRecord() {
    if (strcmp(GetParam(), "command") == 0) {
      LPipeArgumentBlock block;
      const char* const arguments[] = {"movra", "-record"};
      LPipeFillBlock(block, 2, arguments);
      window->OnRemoteCommandLine(block);
    } else {
      window->SendCommand(kCmdRecordButton);
    }
  }
};

TEST_P(ReadyWindowRecordTest, TheFirstPictureIsTheScreenWhenRecordWasGiven) {
  // A start of the program without a command: the window waits ready.
  char program[] = "movra";
  char* own[] = {program, nullptr};
  LUnixAppCopyCommandLineArguments(1, own);
  // The recorded area at the bottom right, clear of the window, under a
  // window of the test's own.
  ASSERT_TRUE(LUserSettingSetString("Settings", "ScreenCaptureLeft", "1560"));
  ASSERT_TRUE(LUserSettingSetString("Settings", "ScreenCaptureTop", "800"));
  ASSERT_TRUE(LUserSettingSetString("Settings", "ScreenCaptureRight", "1880"));
  ASSERT_TRUE(LUserSettingSetString("Settings", "ScreenCaptureBottom", "1040"));
  constexpr uint32_t kAtRecord = 0x2050E0, kDuringTheStart = 0xE09020;
  LTestColourWindow marker(1560, 800, 320, 240, kAtRecord);
  ASSERT_TRUE(marker.IsOpen());
  OpenMainWindow(window);
  ASSERT_FALSE(window->IsStoredCaptureRectOverMainWindow()) << "the window stands in the recorded area";

  // The first thing the window's start does with the toolkit repaints the
  // recorded area.
  PaintOnFirstEvent repaint(marker, kDuringTheStart);
  qApp->installEventFilter(&repaint);
  repaint.armed = true;
  GiveRecord();
  repaint.armed = false;
  qApp->removeEventFilter(&repaint);
  ASSERT_TRUE(repaint.painted) << "the start went without the toolkit";
  EXPECT_FALSE(MovraIsCaptureAhead());
  ASSERT_TRUE(WaitRecording(*window, true)) << Boxes();
  RecordFor(1.0);
  window->SendCommand(kCmdStopButton);
  const std::string path = WaitRecordingFinished(*window, home);
  ASSERT_FALSE(path.empty());

  // The first picture's middle, as ffmpeg decodes it.
  const std::string rgb = movra_testing::ReadCommand("ffmpeg -v error -i '" + path +
                                                     "' -frames:v 1 -vf 'format=rgb24,crop=1:1:iw/2:ih/2' "
                                                     "-f rawvideo -pix_fmt rgb24 -");
  ASSERT_EQ(rgb.size(), 3u);
  const int red = static_cast<unsigned char>(rgb[0]), blue = static_cast<unsigned char>(rgb[2]);
  EXPECT_TRUE(blue > 160 && red < 100) << "the first picture is " << red << "," << int(static_cast<unsigned char>(rgb[1]))
                                       << "," << blue << ": the screen after Record, not at it";
}

INSTANTIATE_TEST_SUITE_P(Ways, ReadyWindowRecordTest, ::testing::Values("command", "button"));

}  // namespace
