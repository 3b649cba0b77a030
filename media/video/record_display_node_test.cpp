/*
 * Tests the record-and-display node with counting sinks in place of a real recorder and preview.
 * The sinks stay reachable through raw pointers while handles hold them, so a test can read counts
 * or switch on a failure between frames. The cases cover the display and record modes, a preview
 * that fails before or after the first frame, and errors that come from the recording sink.
 */
#include "media/video/record_display_node.h"

#include <gtest/gtest.h>

#include <atomic>

#include "media/video/recorder_helper.h"

namespace {

// A sink that counts what it takes and can be told to fail.
class CountingSink : public LVideoSinkBase {
 public:
  // The default size matches the pictures Frame makes; 0 x 0 serves as an invalid format.
  explicit CountingSink(int width = 16, int height = 8) { m_format.Set(kLPixelFormatBGRA32, width, height); }
  bool WriteFrame(const LVideoFrame& frame) override {
    if (failWith) {
      // The code stays in m_error, so the sink keeps reporting the failure after this call.
      m_error = failWith;
      return false;
    }
    ++written;
    m_lastFrameTime = frame.GetTime();
    return true;
  }
  // Atomic because the preview's count goes up on the display thread while the test reads it from
  // its own.
  std::atomic<int> written{0};
  uint8_t failWith = 0;
};

LVideoFrame Frame(int64_t time) {
  LVideoFrame frame;
  frame.Allocate(LImageFormat(kLPixelFormatBGRA32, 16, 8), time, true);
  return frame;
}

class WrappingHelper : public LVideoRecorderHelper {
 public:
  bool CreateRecordingSink(LProcessInterface*, const LVideoFormat&, int, uint8_t, LVideoSinkPtr*,
                           LSoundSink*) override {
    return false;
  }
  LVideoSinkPtr CreateDisplaySink(const LVideoSinkPtr& sink) override {
    ++asked;
    return sink;
  }
  int asked = 0;
};

TEST(RecordDisplayNodeTest, FramesGoToBothAndPauseKeepsThePreview) {
  CountingSink* recording = new CountingSink;
  CountingSink* preview = new CountingSink;
  LVideoSinkPtr recordingHandle(recording), previewHandle(preview);
  WrappingHelper helper;
  {
    LVideoSinkRecordAndDisplay node(recordingHandle, previewHandle, &helper);
    ASSERT_FALSE(node.HasError());
    EXPECT_TRUE(node.WriteFrame(Frame(10)));
    EXPECT_TRUE(node.WriteFrame(Frame(43)));
    EXPECT_EQ(node.GetLastFrameTime(), 43);
    // Paused: shown, not recorded, and the time stays.
    node.SetModes(true, false);
    EXPECT_TRUE(node.WriteFrame(Frame(76)));
    EXPECT_EQ(node.GetLastFrameTime(), 43);
    // Resuming with the display off: recorded only.
    node.SetModes(false, true);
    EXPECT_TRUE(node.WriteFrame(Frame(109)));
    EXPECT_EQ(node.GetLastFrameTime(), 109);
  }
  // Recorded are the frames at 10, 43 and 109; shown are those at 10, 43 and 76.
  EXPECT_EQ(recording->written.load(), 3);
  // The hand-over waits until the frame was shown: every count is in.
  EXPECT_EQ(preview->written.load(), 3);
  // The display thread asks once as it starts, not for each frame. Reading the plain int is fine
  // here because the node's destructor has already waited for that thread.
  EXPECT_EQ(helper.asked, 1);
}

TEST(RecordDisplayNodeTest, FailingPreviewEndsTheNodeWithoutHanging) {
  struct Case {
    bool failsAtStart;  // the preview sink has its error before the first frame
  } cases[] = {{false}, {true}};
  for (const Case& c : cases) {
    CountingSink* recording = new CountingSink;
    CountingSink* preview = new CountingSink;
    LVideoSinkPtr recordingHandle(recording), previewHandle(preview);
    if (c.failsAtStart) preview->SetError(5);
    LVideoSinkRecordAndDisplay node(recordingHandle, previewHandle, nullptr);
    if (!c.failsAtStart) {
      EXPECT_TRUE(node.WriteFrame(Frame(0)));
      preview->failWith = 7;
    }
    // Each of these returns: the display thread answers even as it ends.
    node.WriteFrame(Frame(33));
    // False in both cases: the write before it returned only after the display thread had stored
    // its error, so this frame is recorded but no longer handed over.
    EXPECT_FALSE(node.WriteFrame(Frame(66)));
    EXPECT_TRUE(node.HasError());
    // A preview that arrives with an error gives 1 whatever its own code, here 5; one that fails
    // later passes on its code, 7.
    EXPECT_EQ(node.GetError(), c.failsAtStart ? 1 : 7);
    EXPECT_FALSE(recordingHandle.HasError());
  }
}

TEST(RecordDisplayNodeTest, RecordingSinkErrorsAreTheNodes) {
  CountingSink* invalid = new CountingSink(0, 0);
  LVideoSinkPtr invalidHandle(invalid), preview(new CountingSink);
  LVideoSinkRecordAndDisplay node(invalidHandle, preview, nullptr);
  EXPECT_TRUE(node.HasError());
  EXPECT_EQ(node.GetError(), kVideoErrorCannotDeliver);
  EXPECT_FALSE(node.WriteFrame(Frame(0)));

  CountingSink* recording = new CountingSink;
  LVideoSinkPtr recordingHandle(recording);
  LVideoSinkRecordAndDisplay healthy(recordingHandle, preview, nullptr);
  recording->failWith = 9;
  // The recording sink refuses the frame before the hand-over, so the preview never gets it, and
  // the node reports the sink's 9 as its own.
  EXPECT_FALSE(healthy.WriteFrame(Frame(0)));
  EXPECT_EQ(healthy.GetError(), 9);
}

}  // namespace
