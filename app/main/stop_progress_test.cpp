// The stop task on a recorder that previews the test X server's screen.
// test-labels: x11
#include "app/main/stop_progress.h"

#include <gtest/gtest.h>

#include "core/threads/queued_notify.h"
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

TEST(StopProgressTest, TheRecorderStopsEvenWhenCancelCameFirst) {
  LTestApp("xcb");
  Notes notes;
  NoRecording helper;
  Preview preview;
  MovraVideoRecorder recorder;
  recorder.SetHelpers(&notes, &helper);
  recorder.SetPreviewWindow(&preview);
  LStringLongTemplate<char> moniker;
  LFormatScreenCaptureMoniker(&moniker, LRectangle(0, 0, 160, 120), 1, 0, 160, 120, false, 30.0, false, false, false,
                              false, 0);
  recorder.SetDevices(LVideoCaptureDevice(moniker.GetText(), -1, LAspectRatio()), "");
  for (const bool cancelFirst : {true, false}) {
    SCOPED_TRACE(cancelFirst);
    recorder.StartPreview(1, 0);
    ASSERT_TRUE(recorder.IsRunning());
    StopRecorderProgressDialog dialog("Stopping playback");
    if (cancelFirst) dialog.Cancel();
    EXPECT_EQ(dialog.Run(nullptr, &recorder), cancelFirst ? 1 : 0);
    EXPECT_FALSE(recorder.IsRunning());
    // A recorder that only previews has a single status line.
    EXPECT_EQ(dialog.GetStatus(0), "Waiting for playback to finish");
    EXPECT_EQ(dialog.GetStatus(1), "");
  }
}

}  // namespace
