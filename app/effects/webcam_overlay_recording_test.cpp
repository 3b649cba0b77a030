// A screen recording of the test X server (1920 x 1080, covered by a blue
// window) with the webcam overlay in its chain and a fake 640 x 480 red
// camera: ffmpeg's decoded frames show the camera's red in the 72 x 54
// inset at (1752, 972) and blue around it.
// test-labels: x11 ffmpeg realtime
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "app/effects/webcam_overlay.h"
#include "app/effects/webcam_test_support.h"
#include "core/testing/test_support.h"
#include "core/threads/main_queue_poll.h"
#include "media/encode/capture_notes_test_support.h"
#include "media/encode/encoding_chain.h"
#include "media/video/capture_moniker.h"

// Xlib last: its macros (None, Bool) would clash with the test framework.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/sys/x11/x11_test_util.h"

using namespace movra_testing;
using namespace webcam_test;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// An override-redirect window of one colour over the whole screen.
class BlueScreen {
 public:
  BlueScreen() {
    m_display = XOpenDisplay(nullptr);
    if (!m_display) return;
    XSetWindowAttributes attributes = {};
    attributes.override_redirect = True;
    attributes.background_pixel = 0x0000C8;  // R 0, G 0, B 200
    m_window = XCreateWindow(m_display, DefaultRootWindow(m_display), 0, 0, kWidth, kHeight, 0, CopyFromParent,
                             InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    (void)LTestMapRaisedAndWait(m_display, m_window);
    XClearWindow(m_display, m_window);
    XSync(m_display, False);
  }
  ~BlueScreen() {
    if (!m_display) return;
    XDestroyWindow(m_display, m_window);
    XCloseDisplay(m_display);
  }
  bool IsOpen() const { return m_display != nullptr; }

 private:
  Display* m_display = nullptr;
  Window m_window = 0;
};

class Panel : public WebcamOverlayPanel {
 public:
  bool ReportsPlacement() const override { return true; }
  void PostPlacement(const LRectangle& rect, int, int) override {
    if (!rect.IsEmpty()) placements++;
  }
  void OverlayGone(WebcamOverlay*) override { notifyee->SetOverlay(nullptr); }
  WebcamOverlayNotifyee* notifyee = nullptr;
  std::atomic<int> placements{0};
};

// The main recording's helper: the overlay goes right after the screen
// source; the frames are encoded into an MP4 file.
class Helper : public LVideoRecorderHelper {
 public:
  LVideoSourcePtr BuildVideoChain(const LVideoSourcePtr& source) override {
    auto* node = new WebcamOverlay(source, webcamRecorder, notifyee, panel, nullptr, nullptr);
    notifyee->SetOverlay(node);
    overlay = node;
    return LVideoSourcePtr(node);
  }
  bool CreateRecordingSink(LProcessInterface* owner, const LVideoFormat& sourceFormat, int sampleRate, uint8_t channels,
                           LVideoSinkPtr* videoSink, LSoundSink* soundSink) override {
    return BuildEncoderSinkChain(owner, sourceFormat, sampleRate, channels, path.c_str(), *videoSink, *soundSink,
                                 settings, true);
  }
  MovraVideoRecorder* webcamRecorder = nullptr;
  WebcamOverlayNotifyee* notifyee = nullptr;
  Panel* panel = nullptr;
  std::atomic<WebcamOverlay*> overlay{nullptr};
  VideoOutputSettings settings;
  std::string path;
};

// R,G,B of the pixel (x, y) of the last decoded frame.
// Every picture is decoded: a loaded machine leaves gaps between the last
// ones, and a seek near the end can then find none.
std::vector<int> LastFramePixel(const std::string& path, int x, int y) {
  const std::string bytes =
      ReadCommand("ffmpeg -v error -i '" + path + "' -vf 'format=rgb24,crop=1:1:" + std::to_string(x) +
                  ":" + std::to_string(y) + "' -f rawvideo -pix_fmt rgb24 - | tail -c 3");
  if (bytes.size() != 3) return {};
  return {uint8_t(bytes[0]), uint8_t(bytes[1]), uint8_t(bytes[2])};
}

TEST(WebcamOverlayRecording, CameraPixelsAtTheComputedRectangle) {
  LPollMainQueue queue;
  queue.MakeCurrent();
  const std::string dir = MakeTempFolder("webcam-overlay");
  FakeCameraBackend camera;
  LSetCameraBackend(&camera);
  BlueScreen screen;
  ASSERT_TRUE(screen.IsOpen());

  Panel panel;
  WebcamOverlayNotifyee notifyee;
  MovraVideoRecorder webcam;
  CaptureNotes notes;
  Helper helper;
  helper.webcamRecorder = &webcam;
  helper.notifyee = &notifyee;
  helper.panel = &panel;
  panel.notifyee = &notifyee;
  helper.settings.SetFormat(kLOutputFormatMP4, "");
  helper.settings.realTime = true;
  helper.path = dir + "/screen.mp4";
  MovraVideoRecorder main;
  main.SetHelpers(&notes, &helper);
  LStringLongTemplate<char> moniker;
  LFormatScreenCaptureMoniker(&moniker, LRectangle(0, 0, kWidth, kHeight), 1, 1, kWidth, kHeight, false, 10.0, false,
                              false, false, false, 0);
  main.SetDevices(LVideoCaptureDevice(moniker.GetText(), -1, LAspectRatio()), "");
  main.StartRecording(false, 1, kCaptureSoundOn);
  ASSERT_TRUE(queue.RunUntil([&] { return helper.overlay.load() != nullptr || !main.IsRunning(); }, 30000));
  ASSERT_NE(helper.overlay.load(), nullptr);
  helper.overlay.load()->UseCamera(LVideoCaptureDevice("Test Camera", 0, LAspectRatio()), false);
  // Recorded until a good number of main frames carry the inset.
  ASSERT_TRUE(queue.RunUntil([&] { return panel.placements >= 20 || !main.IsRunning(); }, 60000));
  EXPECT_TRUE(main.IsRunning());
  main.StopCapture();
  webcam.StopCapture();
  queue.RunPending();
  LSetCameraBackend(nullptr);

  struct Probe {
    int x, y;
    bool red;
  } probes[] = {{1788, 999, true},  {1755, 975, true},  {1820, 1022, true}, {1755, 1022, true},  {1820, 975, true},
                {1747, 999, false}, {1829, 999, false}, {1788, 967, false}, {1788, 1031, false}, {960, 540, false}};
  for (const Probe& p : probes) {
    const std::vector<int> rgb = LastFramePixel(helper.path, p.x, p.y);
    ASSERT_EQ(rgb.size(), 3u) << p.x << "," << p.y;
    if (p.red) {
      EXPECT_GT(rgb[0], 200) << p.x << "," << p.y;
      EXPECT_LT(rgb[2], 60) << p.x << "," << p.y;
    } else {
      EXPECT_LT(rgb[0], 40) << p.x << "," << p.y;
      EXPECT_GT(rgb[2], 170) << p.x << "," << p.y;
    }
    EXPECT_LT(rgb[1], 40) << p.x << "," << p.y;
  }
  if (!getenv("KEEP")) RemoveTree(dir);
  LSetCurrentMainQueue(nullptr);
}

}  // namespace
