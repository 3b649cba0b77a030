// The program records a red window with the negative effect and an image
// watermark on: ffmpeg's decoded frames show cyan where the window is and
// the watermark's pixels at the rectangle the "OverlayEffect" settings give.
// With a text caption over a screen that changes 20 times a second under
// part of it, every decoded frame shows the whole caption, over the rows
// that change and over those that stay.
// test-labels: x11 pulse ffmpeg
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "app/services/installed_test_support.h"
#include "core/settings/settings.h"
#include "gui/paint/colour.h"
#include "core/testing/test_support.h"

// Xlib last: its macros (None, Bool) would clash with the test framework.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/sys/x11/x11_test_util.h"

using namespace movra_testing;

namespace {

std::string Program() { return movra_testing::MovraProgramPath(); }
double Now() { return movra_testing::SteadySeconds(); }

bool WaitForFile(const std::string& path, double limit) {
  const double end = Now() + limit;
  struct stat st;
  while (Now() < end) {
    if (stat(path.c_str(), &st) == 0 && st.st_size > 0) return true;
    usleep(10000);
  }
  return false;
}

// Waits until the file holds at least frames decodable pictures.
bool WaitForFrames(const std::string& path, int frames, double limit) {
  const double end = Now() + limit;
  while (Now() < end) {
    const std::string n = ReadCommand(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=nb_read_frames -of default=noprint_wrappers=1:nokey=1 '" +
        path + "'");
    if (atoi(n.c_str()) >= frames) return true;
    usleep(100000);
  }
  return false;
}

class ProgramEffects : public ::testing::Test {
 protected:
  void SetUp() override {
    home = MakeFreshHome("movra-effects");
    setenv("XDG_RUNTIME_DIR", MakeRunFolder("movra-effects-run").c_str(), 1);
    setenv("MOVRA_SECRET_SERVICE", "0", 1);
    setenv("MOVRA_MESSAGE_BOXES", "fail", 1);
    LSettingSetDomain(kLSettingApplicationDomain);
    const struct {
      const char* section;
      const char* key;
      const char* value;
    } presets[] = {
        {"Settings", "WarnGameCapture", "0"},
        {"Settings", "WarnMinimizingMovra", "0"},
        {"Settings", "WarnShortMovie", "1"},
        {"Settings", "CaptureMode", "0"},
        {"Settings", "DisplayCountdownTimer", "0"},
        {"Settings", "ScreenCaptureFPS", "10"},
        {"Settings", "CaptureSound", "0"},
        {"Settings", "ScreenCaptureLeft", "200"},
        {"Settings", "ScreenCaptureTop", "200"},
        {"Settings", "ScreenCaptureRight", "520"},
        {"Settings", "ScreenCaptureBottom", "440"},
        {"Software", "SVar", "Ddcx"},
        {"VideoEffects", "ColorEffect", "2"},
        {"OverlayEffect", "Enabled", "1"},
        {"OverlayEffect", "SettingsType", "Percent"},
        {"OverlayEffect", "ResizeValue", "10"},
        {"OverlayEffect", "HorizontalAlign", "2"},
        {"OverlayEffect", "VerticalAlign", "0"},
        {"OverlayEffect", "MarginXPercent", "0"},
        {"OverlayEffect", "MarginYPercent", "0"},
        {"OverlayEffect", "KeepAspectRatio", "1"},
        {"OverlayEffect", "AlphaChannel", "255"},
    };
    for (const auto& p : presets) ASSERT_TRUE(LUserSettingSetString(p.section, p.key, p.value));
    ASSERT_TRUE(movra_services_testing::MarkHomeInstalled());
    // An opaque blue 64 x 64 watermark: 10 % of 320 is 32 wide, 32 high,
    // flush with the top right corner.
    mark = home + "/mark.png";
    ASSERT_EQ(system(("/usr/bin/python3 -c \"from PIL import Image; Image.new('RGBA', (64, 64), (0, 0, 255, 255))"
                      ".save('" +
                      mark + "')\"")
                         .c_str()),
              0);
    ASSERT_TRUE(LUserSettingSetString("OverlayEffect", "SourcePath", mark.c_str()));
    file = home + "/Videos/Movra/Untitled 1.mp4";
    // The red window over the recorded rectangle, above everything.
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XSetWindowAttributes attributes = {};
    attributes.override_redirect = True;
    attributes.background_pixel = 0xFF0000;
    window = XCreateWindow(display, DefaultRootWindow(display), 200, 200, 320, 240, 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    ASSERT_TRUE(LTestMapRaisedAndWait(display, window));
  }
  void TearDown() override {
    if (first > 0) {
      kill(first, SIGKILL);
      waitpid(first, nullptr, 0);
    }
    if (display) {
      XDestroyWindow(display, window);
      XCloseDisplay(display);
    }
  }
  int WaitFirst(double limit) {
    const double end = Now() + limit;
    while (Now() < end) {
      int status = 0;
      if (waitpid(first, &status, WNOHANG) == first) {
        first = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(20000);
    }
    return -1;
  }

  std::string home, file, mark;
  Display* display = nullptr;
  Window window = 0;
  pid_t first = -1;
};

TEST_F(ProgramEffects, NegativeRedIsCyanAndTheWatermarkSitsTopRight) {
  std::string program = Program();
  std::string record = "-record";
  char* argv[] = {program.data(), record.data(), nullptr};
  first = fork();
  if (first == 0) {
    execv(argv[0], argv);
    _exit(127);
  }
  ASSERT_TRUE(WaitForFile(file, 60)) << "the recording did not start";
  // Keep the red window on top of the program's own window.
  for (int i = 0; i < 20; ++i) {
    XRaiseWindow(display, window);
    XSync(display, False);
    usleep(100000);
  }
  EXPECT_EQ(RunProgram({Program(), "-stop"}), 0);
  EXPECT_EQ(RunProgram({Program(), "-exit"}), 0);
  ASSERT_EQ(WaitFirst(60), 0);
  ASSERT_TRUE(WaitForFrames(file, 5, 10));
  // The last picture as B,G,R,A bytes.
  const std::string raw =
      ReadCommand("ffmpeg -v error -sseof -0.3 -i '" + file + "' -frames:v 1 -f rawvideo -pix_fmt bgra -");
  ASSERT_EQ(raw.size(), size_t(320 * 240 * 4));
  const auto at = [&raw](int x, int y) { return reinterpret_cast<const uint8_t*>(raw.data()) + (y * 320 + x) * 4; };
  const uint8_t* middle = at(160, 120);
  EXPECT_NEAR(middle[0], 255, 2);  // cyan: blue and green full, no red
  EXPECT_NEAR(middle[1], 255, 2);
  EXPECT_NEAR(middle[2], 0, 2);
  const uint8_t* watermark = at(320 - 16, 16);
  EXPECT_NEAR(watermark[0], 255, 3);  // the watermark's own blue, not inverted
  EXPECT_NEAR(watermark[1], 0, 3);
  EXPECT_NEAR(watermark[2], 0, 3);
  const uint8_t* left = at(320 - 48, 16);  // left of the watermark: cyan again
  EXPECT_NEAR(left[1], 255, 3);
}

// A caption over a screen that changes 20 times a second under its left
// half: each decoded frame shows the caption's white glyphs on both halves,
// and the same glyphs in every frame, while the rows under the caption take
// the changing colours.
TEST_F(ProgramEffects, ACaptionOverAChangingScreenShowsWholeInEveryFrame) {
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } plain[] = {{"VideoEffects", "ColorEffect", "0"}, {"OverlayEffect", "Enabled", "0"},
               {"Settings", "ScreenCaptureFPS", "30"}, {"VideoEffects", "TextHeightPercent", "12"}};
  for (const auto& p : plain) ASSERT_TRUE(LUserSettingSetString(p.section, p.key, p.value));
  ASSERT_TRUE(LUserSettingSetColor("VideoEffects", "TextColor", LGuiColor::FromBytes(255, 255, 255)));
  // A red window over the recorded rectangle, kept above the program's own
  // window, whose bottom left part (frame columns 0 to 160, rows 160 to 240)
  // takes a new dark colour every 50 ms.
  const char* paint =
      "import tkinter as tk\n"
      "root = tk.Tk()\n"
      "root.overrideredirect(True)\n"
      "root.geometry('320x240+200+200')\n"
      "root.configure(background='#ff0000')\n"
      "part = tk.Frame(root, width=160, height=80)\n"
      "part.place(x=0, y=160)\n"
      "n = [0]\n"
      "def tick():\n"
      "    n[0] += 1\n"
      "    part.configure(background='#%02x%02x%02x' % (n[0] * 37 % 160, n[0] * 71 % 160, 40 + n[0] * 53 % 160))\n"
      "    root.lift()\n"
      "    root.after(50, tick)\n"
      "tick()\n"
      "root.mainloop()\n";
  const pid_t painter = fork();
  if (painter == 0) {
    execl("/usr/bin/python3", "python3", "-c", paint, static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(painter, 0);
  std::string program = Program();
  std::string textOption = "-text", text = "Movra", record = "-record";
  char* argv[] = {program.data(), textOption.data(), text.data(), record.data(), nullptr};
  first = fork();
  if (first == 0) {
    execv(argv[0], argv);
    _exit(127);
  }
  const bool started = WaitForFile(file, 60);
  if (started) {
    usleep(3000000);
    EXPECT_EQ(RunProgram({Program(), "-stop"}), 0);
    EXPECT_EQ(RunProgram({Program(), "-exit"}), 0);
  }
  // The changing window stays until the recording has ended.
  const int exited = started ? WaitFirst(60) : -1;
  kill(painter, SIGKILL);
  waitpid(painter, nullptr, 0);
  ASSERT_TRUE(started) << "the recording did not start";
  ASSERT_EQ(exited, 0);
  ASSERT_TRUE(WaitForFrames(file, 10, 10));
  // Every frame as B,G,R,A bytes.
  const std::string raw = ReadCommand("ffmpeg -v error -i '" + file + "' -f rawvideo -pix_fmt bgra -");
  constexpr size_t kFrameBytes = 320 * 240 * 4;
  ASSERT_EQ(raw.size() % kFrameBytes, 0u);
  const size_t frames = raw.size() / kFrameBytes;
  ASSERT_GE(frames, 10u);
  const auto at = [&raw](size_t n, int x, int y) {
    return reinterpret_cast<const uint8_t*>(raw.data()) + n * kFrameBytes + size_t(y * 320 + x) * 4;
  };
  // The glyphs' cores in the middle frame (near white) must show light in
  // every frame: no part of the caption is missing over either half (the
  // antialiased edges and the coding's colour bleeding are left out).
  const auto core = [](const uint8_t* p) { return p[0] > 230 && p[1] > 230 && p[2] > 230; };
  const auto light = [](const uint8_t* p) { return p[0] > 150 && p[1] > 150 && p[2] > 150; };
  std::vector<std::pair<int, int>> cores;
  for (int y = 150; y < 240; ++y)
    for (int x = 0; x < 320; ++x)
      if (core(at(frames / 2, x, y))) cores.emplace_back(x, y);
  int coresLeft = 0, coresRight = 0;
  for (const auto& c : cores) ++(c.first < 160 ? coresLeft : coresRight);
  EXPECT_GT(coresLeft, 30) << "the caption over the changing rows";
  EXPECT_GT(coresRight, 30) << "the caption over the still rows";
  std::set<uint32_t> colours;
  for (size_t n = 0; n < frames; ++n) {
    SCOPED_TRACE(n);
    int missingLeft = 0, missingRight = 0;
    for (const auto& c : cores)
      if (!light(at(n, c.first, c.second))) (c.first < 160 ? missingLeft : missingRight)++;
    EXPECT_LT(missingLeft, coresLeft / 10 + 1) << "the caption over the changing rows";
    EXPECT_LT(missingRight, coresRight / 10 + 1) << "the caption over the still rows";
    // The changing window's colour above the caption's glyphs.
    const uint8_t* p = at(n, 8, 165);
    colours.insert(uint32_t(p[0] / 16) | uint32_t(p[1] / 16) << 8 | uint32_t(p[2] / 16) << 16);
  }
  EXPECT_GE(colours.size(), 4u) << "the rows under the caption changed";
}

}  // namespace
