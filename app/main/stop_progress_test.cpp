// The stop dialog on a recorder that previews the test X server's screen.
// test-labels: x11
#include "app/main/stop_progress.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <chrono>
#include <string>
#include <thread>

#include "core/threads/queued_notify.h"
#include "gui/window/window_manager.h"
#include "gui/window/window_test_app.h"
#include "media/video/capture_moniker.h"
#include "media/video/video_recorder.h"

namespace {

class Notes : public LQueuedNotifyDataHandler {
 public:
  ~Notes() override { QueuedNotifyDataHandlerDestroy(); }
  void EvQueuedNotifyData(unsigned int, const void*, unsigned long) override {}
};

class NoRecording : public LVideoRecorderHelper {
 public:
  bool CreateRecordingSink(LProcessInterface*, const LVideoFormat&, int, uint8_t, LVideoSinkPtr*,
                           LSoundSink*) override {
    return false;
  }
};

// Takes every previewed frame.
class CountingSink : public LVideoSinkBase {
 public:
  explicit CountingSink(const LVideoFormat& format) { SetFormat(format); }
  bool WriteFrame(const LVideoFrame&) override { return true; }
};

class Preview : public LVideoPreviewTarget {
 public:
  LVideoSinkPtr CreatePreviewSink(const LVideoFormat& format) override {
    return LVideoSinkPtr(new CountingSink(format));
  }
};

std::string LabelText(LWindow& window, int32_t id) {
  auto* label = qobject_cast<QLabel*>(window.GetControlView(id));
  return label ? label->text().toStdString() : "<none>";
}

// A recorder previewing a 160 x 120 corner of the screen.
class StopProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp("xcb");
    recorder.SetHelpers(&notes, &helper);
    recorder.SetPreviewWindow(&preview);
    LStringLongTemplate<char> moniker;
    LFormatScreenCaptureMoniker(&moniker, LRectangle(0, 0, 160, 120), 1, 0, 160, 120, false, 30.0, false, false, false,
                                false, 0);
    recorder.SetDevices(LVideoCaptureDevice(moniker.GetText(), -1, LAspectRatio()), "");
  }
  void TearDown() override { LProgressDialog::shownHook = nullptr; }
  Notes notes;
  NoRecording helper;
  Preview preview;
  MovraVideoRecorder recorder;
};

TEST_F(StopProgressTest, TheToolkitDialogStopsTheRecorderEvenWhenCancelled) {
  for (const bool cancelFirst : {true, false}) {
    SCOPED_TRACE(cancelFirst);
    recorder.StartPreview(1, 0);
    ASSERT_TRUE(recorder.IsRunning());
    StopRecorderProgressDialog dialog("Stopping playback");
    dialog.recorder = &recorder;
    std::string shownTitle;
    // The Cancel button, pressed as soon as the window shows.
    LProgressDialog::shownHook = [&](LProgressDialog& shown) {
      shownTitle = shown.GetNativeWindow() ? shown.GetNativeWindow()->windowTitle().toStdString() : "";
      if (cancelFirst) shown.OnUserCancel();
    };
    EXPECT_EQ(dialog.Run(nullptr), 1u);
    EXPECT_EQ(shownTitle, "Stopping playback");
    EXPECT_EQ(dialog.result, cancelFirst ? 1 : 0);
    EXPECT_FALSE(recorder.IsRunning());
    EXPECT_EQ(recorder.GetThread(), nullptr);
  }
}

TEST_F(StopProgressTest, StatusLinesTellWhatIsBeingFinished) {
  recorder.StartPreview(1, 0);
  ASSERT_TRUE(recorder.IsRunning());
  // The status lines as the window shows them once the task has set them.
  class Reading : public StopRecorderProgressDialog {
   public:
    using StopRecorderProgressDialog::StopRecorderProgressDialog;
    unsigned RunTask() override {
      const unsigned done = StopRecorderProgressDialog::RunTask();
      lines[0] = LabelText(*this, kLProgressLine0);
      lines[1] = LabelText(*this, kLProgressLine1);
      return done;
    }
    std::string lines[2];
  } dialog("Stopping playback");
  dialog.recorder = &recorder;
  EXPECT_EQ(dialog.Run(nullptr), 1u);
  EXPECT_EQ(dialog.result, 0);
  // A recorder that only previews has a single status line.
  EXPECT_EQ(dialog.lines[0], "Waiting for playback to finish");
  EXPECT_EQ(dialog.lines[1], "");
}

// How a capture starts while the stop waits.
enum class NewCapture { kRestartedAtOnce, kOnceTheAskedCaptureEnded };

// The main window's events run while the stop waits, and one of them may
// start a capture (a preview restarted after a change of the captured area
// or a display command): that capture was never asked to stop. The stop
// ends all the same, without a cancel, and leaves no capture running.
TEST_F(StopProgressTest, ACaptureStartedWhileTheStopWaitsDoesNotHoldItUp) {
  for (const NewCapture start : {NewCapture::kRestartedAtOnce, NewCapture::kOnceTheAskedCaptureEnded}) {
    SCOPED_TRACE(int(start));
    recorder.StartPreview(1, 0);
    ASSERT_TRUE(recorder.IsRunning());
    class Restarting : public StopRecorderProgressDialog {
     public:
      using StopRecorderProgressDialog::StopRecorderProgressDialog;
      // The events of the stop's wait: the first pass once the box shows its
      // busy bar (the stop has been asked for) starts a capture; a wait
      // that lasts past the limit is cancelled, so that a stop that would
      // never end fails here.
      bool IsToStop() override {
        auto* bar = qobject_cast<QProgressBar*>(GetControlView(kLProgressBar));
        if (!startedAgain && bar && bar->maximum() == 0) {
          startedAgain = true;
          if (how == NewCapture::kRestartedAtOnce) {
            // As the main window restarts its preview: the capture stopped
            // and waited for, then a new one.
            recorder->StopCapture();
          } else {
            // The asked capture has ended but is not yet waited for.
            while (recorder->IsRunning() && std::chrono::steady_clock::now() < limit)
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          recorder->StartPreview(2, 0);
          newCaptureRan = recorder->IsRunning();
        }
        if (std::chrono::steady_clock::now() >= limit) {
          timedOut = true;
          return true;
        }
        return StopRecorderProgressDialog::IsToStop();
      }
      NewCapture how = NewCapture::kRestartedAtOnce;
      std::chrono::steady_clock::time_point limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      bool startedAgain = false;
      bool newCaptureRan = false;
      bool timedOut = false;
    } dialog("Stopping playback");
    dialog.how = start;
    dialog.recorder = &recorder;
    const uint32_t before = recorder.GetCaptureCount();
    EXPECT_EQ(dialog.Run(nullptr), 1u);
    ASSERT_TRUE(dialog.startedAgain);
    EXPECT_TRUE(dialog.newCaptureRan);
    EXPECT_EQ(recorder.GetCaptureCount(), before + 1);
    EXPECT_FALSE(dialog.timedOut) << "the stop waited for a capture nobody asked to stop";
    EXPECT_EQ(dialog.result, 0);
    EXPECT_FALSE(recorder.IsRunning());
    EXPECT_EQ(recorder.GetThread(), nullptr);
  }
}

}  // namespace
