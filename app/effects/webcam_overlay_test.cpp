// The webcam overlay: its placement rules, the frame queue's time matching,
// dragging and resizing, and the whole path from a fake camera through the
// webcam recorder's capture thread into the main frames, with an unplug.
#include "app/effects/webcam_overlay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/effects/effects_test_support.h"
#include "app/effects/webcam_test_support.h"
#include "core/threads/main_queue_poll.h"

using namespace effects_test;
using namespace webcam_test;

namespace {

class TestPanel : public WebcamOverlayPanel {
 public:
  double GetCharacterWidth() const override { return characterWidth; }
  bool ReportsPlacement() const override { return true; }
  void PostPlacement(const LRectangle& rect, int, int) override {
    std::lock_guard<std::mutex> lock(m);
    placed = rect;
  }
  void ShowError(const char* text) override { errors.push_back(text); }
  void OverlayGone(WebcamOverlay*) override {
    if (notifyee) notifyee->SetOverlay(nullptr);
  }
  WebcamOverlayNotifyee* notifyee = nullptr;
  LRectangle Placed() {
    std::lock_guard<std::mutex> lock(m);
    return placed;
  }
  double characterWidth = 0;
  std::vector<std::string> errors;
  std::mutex m;
  LRectangle placed;
};

// A live main source of one colour, stamped with the capture clock it was
// started with and paced at 25 frames a second.
class PacedSource : public LVideoSourceBase {
 public:
  explicit PacedSource(const LImageBuffer& picture) {
    EXPECT_TRUE(m_picture.CopyFrom(picture));
    m_format.Set(picture.GetPixelFormat(), picture.GetWidth(), picture.GetHeight());
    m_duration = kVideoDurationUnknown;
  }
  bool Start(LSyncClockBase* clock) override {
    m_clock = clock;
    return true;
  }
  bool ReadFrame(LProcessInterface*, LVideoFrame& frame, uint32_t) override {
    usleep(40000);
    LVideoFrame copy;
    if (!copy.Allocate(m_picture.GetFormat(), 0, true) || !copy.GetImage().CopyFrom(m_picture)) return false;
    copy.SetTime(m_clock ? m_clock->GetElapsed() : 0);
    frame.TakeFrom(copy);
    return true;
  }
  bool Seek(int64_t) override { return false; }

 private:
  LImageBuffer m_picture;
  LSyncClockBase* m_clock = nullptr;
};

bool IsRed(const uint8_t* p) { return p[2] > 200 && p[1] < 60 && p[0] < 60; }
bool IsBlue(const uint8_t* p) { return p[0] == 200 && p[1] == 0 && p[2] == 0; }

TEST(WebcamOverlayRules, DefaultRectangle) {
  struct Case {
    int vertical, horizontal;
    LRectangle expected;
  } cases[] = {
      {2, 2, {1752, 972, 1824, 1026}},  // 1920 - 72 - 96, 1080 - 54 - 54
      {0, 0, {96, 54, 168, 108}},
      {1, 1, {924, 513, 996, 567}},
      {7, 7, {0, 0, 72, 54}},
  };
  for (const Case& c : cases) {
    const LRectangle r = WebcamOverlayDefaultRect(1920, 1080, 640, 480, 5, 5, c.vertical, c.horizontal);
    EXPECT_EQ(r.left, c.expected.left) << c.vertical;
    EXPECT_EQ(r.top, c.expected.top) << c.vertical;
    EXPECT_EQ(r.right, c.expected.right) << c.vertical;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.vertical;
  }
}

TEST(WebcamOverlayRules, QueuePicksByTime) {
  LVideoFormat format;
  format.Set(kLPixelFormatBGRA32, 4, 4);
  struct Case {
    std::vector<int64_t> queued;
    int64_t wanted, offset;
    int result;
    bool exact;
    int64_t time;  // of the frame given
    size_t left;   // frames queued afterwards
  } cases[] = {
      {{0, 33, 66, 100}, 40, 0, 1, true, 0, 4},     // 0 is within 50 ms and comes first
      {{0, 33, 66, 100}, 140, 0, 1, true, 100, 1},  // within 50 ms of 100: older ones go
      {{0, 33, 66, 100}, 1080, 1000, 1, true, 33, 3},
      {{0, 100, 300}, 170, 0, 1, true, 100, 2},  // between 100 and 300: the earlier one
      {{0, 33, 66, 100}, 900, 0, 1, false, 0, 4},
      {{}, 0, 0, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    auto* sink = new WebcamFrameQueueSink(format);
    LVideoSinkPtr keep(sink);
    for (int64_t t : c.queued) {
      LVideoFrame f;
      ASSERT_TRUE(f.Allocate(format.GetImageFormat(), t, true));
      ASSERT_TRUE(sink->WriteFrame(f));
    }
    LVideoFrame out;
    bool exact = true;
    EXPECT_EQ(sink->Pick(out, &exact, c.wanted, c.offset, 0), c.result);
    EXPECT_EQ(exact, c.exact);
    if (c.result) {
      EXPECT_EQ(out.GetTime(), c.time);
    }
    EXPECT_EQ(sink->GetCount(), c.left);
  }
  // Nothing matches: the oldest is given, and dropped once more than 100
  // wait.
  auto* sink = new WebcamFrameQueueSink(format);
  LVideoSinkPtr keep(sink);
  for (int64_t t = 0; t < 102; ++t) {
    LVideoFrame f;
    ASSERT_TRUE(f.Allocate(format.GetImageFormat(), t, true));
    ASSERT_TRUE(sink->WriteFrame(f));
  }
  LVideoFrame out;
  bool exact = true;
  EXPECT_EQ(sink->Pick(out, &exact, 100000, 0, 0), 1);
  EXPECT_FALSE(exact);
  EXPECT_EQ(out.GetTime(), 0);
  EXPECT_EQ(sink->GetCount(), 101u);
}

TEST(WebcamOverlayRules, DragAndResizeChangeTheSettings) {
  TestPanel panel;
  MovraVideoRecorder recorder;
  WebcamOverlayNotifyee notifyee;
  LVideoSourcePtr chain(
      new WebcamOverlay(MakeSource(Solid(64, 48, 0, 0, 0)), &recorder, &notifyee, &panel, nullptr, nullptr));
  auto* overlay = static_cast<WebcamOverlay*>(chain.Get());
  MovraWebcamOverlaySettings& s = panel.GetSettings();
  // Before anything was placed a move sets the position.
  overlay->MoveBy(30, 40);
  EXPECT_EQ(s.x, 30);
  EXPECT_EQ(s.y, 40);
  struct Case {
    int corner;
    int x, y;
    bool customPosition;
  } cases[] = {{3, 30, 40, false}, {0, 27, 37, true}, {1, 24, 37, true}, {2, 24, 34, true}};
  int change = 0;
  for (const Case& c : cases) {
    overlay->ResizeBy(3, c.corner);
    change += 3;
    EXPECT_EQ(s.x, c.x) << c.corner;
    EXPECT_EQ(s.y, c.y) << c.corner;
    EXPECT_EQ(s.customPosition, c.customPosition) << c.corner;
    EXPECT_TRUE(s.customSize);
    EXPECT_EQ(s.widthChange, change);
    EXPECT_EQ(s.heightChange, change);
  }
}

TEST(WebcamOverlayRules, FlipAndChromaKeyOfTheWebcamPicture) {
  // Two pixels side by side, then stacked: red and green.
  struct Case {
    bool horizontal, vertical;
    int width, height;
    bool swapped;
  } cases[] = {{false, false, 2, 1, false},
               {true, false, 2, 1, true},
               {false, true, 1, 2, true},
               {true, true, 2, 1, true},
               {false, true, 2, 1, false}};
  for (const Case& c : cases) {
    LImageBuffer image = Solid(c.width, c.height, 0, 0, 255);
    uint8_t* second = const_cast<uint8_t*>(Pixel(image, c.width - 1, c.height - 1));
    second[1] = 255;
    second[2] = 0;
    LFlipEffectSettings flip{c.horizontal, c.vertical};
    ASSERT_TRUE(ApplyFlip(image, &flip));
    EXPECT_EQ(Pixel(image, 0, 0)[1] == 255, c.swapped) << c.horizontal << c.vertical << c.width;
  }
  // A chroma key over an image background without an image fails the frame.
  LChromaKeyEffect effect;
  effect.helper.SetEnabled(true);
  effect.helper.SetMode(0);
  effect.settings.backgroundImage.Release();
  ASSERT_FALSE(effect.helper.HasBackgroundImage());
  LImageBuffer picture = Solid(8, 8, 0, 255, 0);
  EXPECT_FALSE(ApplyChromaKey(nullptr, picture, &effect.helper));
  LVideoSourcePtr keyed(new WebcamChromaKeySource(MakeSource(picture), &effect.helper));
  LVideoFrame frame;
  EXPECT_FALSE(keyed.ReadFrame(nullptr, frame, 0));
  // Over a colour the key passes.
  effect.helper.SetMode(1);
  EXPECT_TRUE(keyed.ReadFrame(nullptr, frame, 0));
  effect.helper.SetEnabled(false);
  EXPECT_TRUE(ApplyChromaKey(nullptr, picture, &effect.helper));
}

class WebcamOverlayCamera : public ::testing::Test {
 protected:
  void SetUp() override {
    m_queue.MakeCurrent();
    LSetCameraBackend(&m_backend);
  }
  void TearDown() override {
    m_chain.SetNull();
    m_queue.RunPending();
    LSetCameraBackend(nullptr);
    LSetCurrentMainQueue(nullptr);
  }
  // Builds the chain over a blue 1920 x 1080 main source and starts it.
  void Build() {
    m_chain = LVideoSourcePtr(new WebcamOverlay(LVideoSourcePtr(new PacedSource(Solid(1920, 1080, 200, 0, 0))),
                                                &m_recorder, &m_notifyee, &m_panel, nullptr, nullptr));
    m_overlay = static_cast<WebcamOverlay*>(m_chain.Get());
    m_panel.notifyee = &m_notifyee;
    m_notifyee.SetOverlay(m_overlay);
    m_clock.Reset();
    ASSERT_TRUE(m_chain.Start(&m_clock));
  }
  // Reads main frames (running the main queue between them) until pass
  // says the frame is as wanted; false after 30 s.
  bool ReadUntil(const std::function<bool(const LImageBuffer&)>& pass) {
    const int64_t end = LMonotonicMs() + 30000;
    while (LMonotonicMs() < end) {
      m_queue.RunPending();
      LVideoFrame frame;
      if (!m_chain.ReadFrame(&m_job, frame, 1000)) return false;
      if (pass(frame.GetImage())) {
        m_last.Swap(frame);
        return true;
      }
    }
    return false;
  }

  LPollMainQueue m_queue;
  FakeCameraBackend m_backend;
  TestPanel m_panel;
  WebcamOverlayNotifyee m_notifyee;
  MovraVideoRecorder m_recorder;
  LVideoSourcePtr m_chain;
  WebcamOverlay* m_overlay = nullptr;
  LSyncClockBase m_clock;
  Job m_job;
  LVideoFrame m_last;
};

TEST_F(WebcamOverlayCamera, InsetInTheCornerThenPassesAfterAnUnplug) {
  Build();
  // Without a camera running main frames pass unchanged.
  ASSERT_TRUE(ReadUntil([](const LImageBuffer& image) { return IsBlue(Pixel(image, 1788, 999)); }));
  m_overlay->UseCamera(LVideoCaptureDevice("Test Camera", 0, LAspectRatio()), false);
  ASSERT_TRUE(m_recorder.IsRunning());
  ASSERT_TRUE(ReadUntil([](const LImageBuffer& image) { return IsRed(Pixel(image, 1788, 999)); }));
  const LImageBuffer& image = m_last.GetImage();
  // The inset is 72 x 54 at (1752, 972): red inside, blue just outside.
  for (int y : {972, 999, 1025}) {
    EXPECT_TRUE(IsRed(Pixel(image, 1752, y))) << y;
    EXPECT_TRUE(IsRed(Pixel(image, 1823, y))) << y;
    EXPECT_TRUE(IsBlue(Pixel(image, 1751, y))) << y;
    EXPECT_TRUE(IsBlue(Pixel(image, 1824, y))) << y;
  }
  EXPECT_TRUE(IsBlue(Pixel(image, 1788, 971)));
  EXPECT_TRUE(IsBlue(Pixel(image, 1788, 1026)));
  const LRectangle placed = m_panel.Placed();
  EXPECT_EQ(placed.left, 1752);
  EXPECT_EQ(placed.top, 972);
  EXPECT_EQ(placed.right, 1824);
  EXPECT_EQ(placed.bottom, 1026);
  LRectangle fallback;
  ASSERT_TRUE(m_chain.Control(kWebcamOverlayControlDefaultRect, &fallback));
  EXPECT_EQ(fallback.left, 1752);
  EXPECT_EQ(fallback.bottom, 1026);

  // Unplugged: the webcam's capture ends, the overlay stops it, and main
  // frames pass without the inset. The message waits for the next stop on
  // the main thread, and comes once.
  m_backend.state.unplugged = true;
  ASSERT_TRUE(m_queue.RunUntil([&] { return m_overlay->IsErrorPending(); }, 60000));
  EXPECT_FALSE(m_overlay->HasFrameQueue());
  EXPECT_TRUE(m_panel.errors.empty());
  ASSERT_TRUE(ReadUntil([](const LImageBuffer& image) { return IsBlue(Pixel(image, 1788, 999)); }));
  EXPECT_TRUE(m_overlay->StopWebcam());
  EXPECT_TRUE(m_overlay->StopWebcam());
  ASSERT_EQ(m_panel.errors.size(), 1u);
  EXPECT_EQ(m_panel.errors[0], WebcamOverlay::ErrorText(520));
  EXPECT_FALSE(m_overlay->IsErrorPending());
}

TEST_F(WebcamOverlayCamera, CustomSizeKeepsThreeCharacterWidths) {
  m_panel.characterWidth = 7.0;
  m_panel.GetSettings().customSize = true;
  m_panel.GetSettings().widthChange = -1000;
  m_panel.GetSettings().heightChange = -1000;
  Build();
  m_overlay->UseCamera(LVideoCaptureDevice("Test Camera", 0, LAspectRatio()), false);
  // Box 21 x 21; the 4:3 picture fitted into it is 21 wide.
  ASSERT_TRUE(ReadUntil([&](const LImageBuffer&) { return m_panel.Placed().GetWidth() > 0; }));
  EXPECT_EQ(m_panel.Placed().GetWidth(), 21);
  EXPECT_LE(m_panel.Placed().GetHeight(), 21);
  EXPECT_TRUE(IsRed(Pixel(m_last.GetImage(), m_panel.Placed().left + 10, m_panel.Placed().top + 5)));
}

}  // namespace
