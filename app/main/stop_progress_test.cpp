// The stop dialog on a recorder that previews the test X server's screen.
// test-labels: x11
#include "app/main/stop_progress.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <string>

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

}  // namespace
