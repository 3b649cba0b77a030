// test-labels: x11 pulse ffmpeg
// The preview and player windows on the test X server, playing to a null
// sink of their own: a clip plays to its end once with growing positions,
// keys typed with xdotool pause, step and hold, a seek while paused shows
// the picture of its time, Escape leaves full screen (frame and title come
// back) and then closes the window, an indexed file caches its sound in a
// private file that goes away with the window.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/player/recording_player_window.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/message_box.h"
#include "gui/window/window_test_app.h"

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libLLVM\nleak:libgallium\nleak:libEGL_mesa\nleak:libGLX_mesa\nleak:libglapi\n"
         "leak:swrast_dri\nleak:libdrm\nleak:libexpat\nleak:libfontconfig\n";
}

using namespace movra_testing;

namespace {

std::string* g_folder = nullptr;
std::string Path(const std::string& name) { return *g_folder + "/" + name; }

void Make(const std::string& arguments) {
  int status = 0;
  const std::string out = ReadCommand("ffmpeg -nostdin -v error -y " + arguments + " 2>&1", &status);
  ASSERT_EQ(status, 0) << arguments << "\n" << out;
}

// The picture's colour at the display's centre (r, g, b).
QRgb DisplayCentre(LVideoPreview& window) {
  QWidget* view = window.GetDisplay().GetView();
  if (!view) return 0;
  const QImage shot = view->grab().toImage();
  return shot.pixel(shot.width() / 2, shot.height() / 2);
}

bool IsRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; }
bool IsBlue(QRgb c) { return qBlue(c) > 200 && qRed(c) < 60 && qGreen(c) < 60; }

class Preview : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_folder = new std::string(MakeTempFolder("movra-preview"));
    // 3 s: red for 1.5 s, then blue; a 440 Hz tone throughout.
    Make(
        "-f lavfi -i color=c=red:s=320x240:r=25:d=1.5 -f lavfi -i color=c=blue:s=320x240:r=25:d=1.5 -f lavfi -i "
        "sine=f=440:sample_rate=44100:d=3 -filter_complex '[0][1]concat=n=2:v=1:a=0[v]' -map '[v]' -map 2 -c:v "
        "libx264 -pix_fmt yuv420p -g 10 -c:a aac '" +
        Path("clip.mp4") + "'");
    Make(
        "-f lavfi -i color=c=red:s=320x240:r=25:d=1.5 -f lavfi -i color=c=blue:s=320x240:r=25:d=1.5 -f lavfi -i "
        "sine=f=440:sample_rate=48000:d=3 -filter_complex '[0][1]concat=n=2:v=1:a=0[v]' -map '[v]' -map 2 -c:v "
        "mpeg2video -c:a mp2 -f mpegts '" +
        Path("clip.mts") + "'");
  }
  static void TearDownTestSuite() {
    if (!getenv("KEEP")) RemoveTree(*g_folder);
    delete g_folder;
  }
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs the X server of the test services";
    LTestApp("xcb");
    m_home = MakeFreshHome("movra-preview-home");
    LSettingSetDomain(kLSettingApplicationDomain);
    // No warnings about sizes; the preview stays at the window's size.
    ASSERT_TRUE(LUserSettingSetString("LVideoPreview", "PreviewModeWarning", "0"));
    m_sink = "movra_preview_" + std::to_string(getpid());
    m_module = ReadCommand("pactl load-module module-null-sink sink_name=" + m_sink + " 2>/dev/null");
    while (!m_module.empty() && (m_module.back() == '\n' || m_module.back() == ' ')) m_module.pop_back();
    ASSERT_FALSE(m_module.empty()) << "no sound server";
    setenv("PULSE_SINK", m_sink.c_str(), 1);
    LMessageBoxSetTestHook([this](LMessageBoxInfo& info) {
      m_boxes.push_back(info.messageText);
      return 1;
    });
  }
  void TearDown() override {
    LMessageBoxSetTestHook({});
    unsetenv("PULSE_SINK");
    if (!m_module.empty()) ReadCommand("pactl unload-module " + m_module);
    if (!m_home.empty() && !getenv("KEEP")) RemoveTree(m_home);
  }

  // Opens the file and shows the window without a modal loop of its own.
  void Show(LVideoPreview& window) {
    ASSERT_TRUE(window.OpenVideo(nullptr));
    ASSERT_TRUE(window.CreateResizableWindow(900, 640));
    ASSERT_TRUE(window.ShowModeless(nullptr, 2, true));
    ASSERT_TRUE(LTestWaitUntilPlaced(window));
  }

  // Types keys into the window once the X server's focus is on it.
  void Keys(LVideoPreview& window, const std::string& keys) {
    const std::string id = std::to_string(window.GetNativeWindow()->winId());
    LTestXdotool("windowactivate --sync " + id);
    ASSERT_TRUE(LTestRunUntil(
        [&] {
          std::string focus = ReadCommand("xdotool getwindowfocus 2>/dev/null");
          focus.erase(focus.find_last_not_of("\n ") + 1);
          return focus == id;
        },
        30000));
    LRunLoopPumpEvents();
    LTestXdotool(keys);
  }

  std::string m_home, m_sink, m_module;
  std::vector<std::string> m_boxes;
};

TEST_F(Preview, AClipPlaysToItsEndOnceWithGrowingPositions) {
  LVideoPreview window(Path("clip.mp4").c_str(), 0);
  Show(window);
  EXPECT_EQ(window.GetDuration() / 100, 30) << window.GetDuration();
  EXPECT_FALSE(window.WasIndexed());
  std::vector<int64_t> positions;
  ASSERT_TRUE(LTestRunUntil(
      [&] {
        const int64_t p = window.GetTimeline().GetPosition();
        if (positions.empty() || positions.back() != p) positions.push_back(p);
        return window.GetEndReports() > 0;
      },
      60000));
  EXPECT_EQ(window.GetTimeline().GetPosition(), window.GetTimeline().GetLength());
  EXPECT_FALSE(window.GetController().IsPlaying());
  for (size_t i = 1; i < positions.size(); ++i) EXPECT_GE(positions[i], positions[i - 1]) << i;
  EXPECT_GT(positions.size(), 5u) << "the timeline moves while the clip plays";
  // The last picture is blue; nothing more is reported.
  EXPECT_TRUE(IsBlue(DisplayCentre(window))) << std::hex << DisplayCentre(window);
  LTestRunUntil([] { return false; }, 600);
  EXPECT_EQ(window.GetEndReports(), 1);
  EXPECT_TRUE(m_boxes.empty());
  window.Destroy();
}

TEST_F(Preview, KeysPauseSeekAndStepBackWhileHeld) {
  LVideoPreview window(Path("clip.mp4").c_str(), 0);
  Show(window);
  ASSERT_TRUE(LTestRunUntil([&] { return window.GetTimeline().GetPosition() > 200; }, 60000));
  // Space pauses; the position stays.
  Keys(window, "key --clearmodifiers space");
  ASSERT_TRUE(LTestRunUntil([&] { return !window.GetController().IsPlaying(); }, 30000));
  const int64_t paused = window.GetTimeline().GetPosition();
  LTestRunUntil([] { return false; }, 500);
  EXPECT_EQ(window.GetTimeline().GetPosition(), paused);
  // A seek while paused shows the picture of its time and reports it.
  window.GetTimeline().SetPosition(2600, true, false);
  window.OnPositionChanged(0);
  ASSERT_TRUE(LTestRunUntil([&] { return IsBlue(DisplayCentre(window)); }, 30000));
  EXPECT_EQ(window.GetTimeline().GetPosition(), 2600);
  // Holding Left steps back 400 ms every 100 ms down to 0.
  Keys(window, "keydown Left");
  ASSERT_TRUE(LTestRunUntil([&] { return window.GetTimeline().GetPosition() <= 1000; }, 30000));
  LTestXdotool("keyup Left");
  ASSERT_TRUE(LTestRunUntil([&] { return IsRed(DisplayCentre(window)); }, 30000));
  const int64_t stepped = window.GetTimeline().GetPosition();
  EXPECT_EQ((2600 - stepped) % 400, 0) << stepped;
  EXPECT_FALSE(window.GetController().IsPlaying()) << "it was paused before the keys";
  // Space plays on from there, to the end.
  Keys(window, "key --clearmodifiers space");
  ASSERT_TRUE(LTestRunUntil([&] { return window.GetEndReports() == 1; }, 60000));
  EXPECT_EQ(window.GetTimeline().GetPosition(), window.GetTimeline().GetLength());
  window.Destroy();
}

TEST_F(Preview, EscapeLeavesFullScreenThenClosesTheWindow) {
  RecordingPlayerWindow window(nullptr, Path("clip.mp4").c_str(), 0);
  Show(window);
  QWidget* top = window.GetHandle()->window();
  const QRect normal = top->geometry();
  const std::string title = window.GetStoredTitle();
  EXPECT_EQ(title, Path("clip.mp4"));
  const std::string id = std::to_string(window.GetNativeWindow()->winId());
  auto netState = [&] { return ReadCommand("xprop -id " + id + " _NET_WM_STATE"); };
  Keys(window, "key --clearmodifiers alt+Return");
  ASSERT_TRUE(LTestRunUntil([&] { return window.GetFullScreenState().IsActive(); }, 30000));
  ASSERT_TRUE(LTestRunUntil(
      [&] { return netState().find("_NET_WM_STATE_FULLSCREEN") != std::string::npos && top->width() > normal.width(); },
      30000))
      << netState();
  EXPECT_FALSE(LIsViewVisible(window.GetControlView(kPlayerVolumeButton))) << "hidden in full screen";
  Keys(window, "key --clearmodifiers Escape");
  ASSERT_TRUE(LTestRunUntil(
      [&] {
        return !window.GetFullScreenState().IsActive() &&
               netState().find("_NET_WM_STATE_FULLSCREEN") == std::string::npos;
      },
      30000));
  ASSERT_TRUE(LTestRunUntil([&] { return top->geometry().size() == normal.size(); }, 30000))
      << top->geometry().width() << "x" << top->geometry().height();
  EXPECT_EQ(window.GetStoredTitle(), title);
  EXPECT_TRUE(LIsViewVisible(window.GetControlView(kPlayerVolumeButton)));
  EXPECT_TRUE(window.IsWindow());
  // Outside full screen Escape closes the window.
  Keys(window, "key --clearmodifiers Escape");
  ASSERT_TRUE(LTestRunUntil([&] { return !window.IsWindow() || !top->isVisible(); }, 30000));
}

TEST_F(Preview, AnIndexedFileCachesItsSoundPrivately) {
  std::string cached;
  {
    LVideoPreview window(Path("clip.mts").c_str(), 0);
    Show(window);
    EXPECT_TRUE(window.WasIndexed());
    cached = window.GetTemporarySoundPath();
    ASSERT_FALSE(cached.empty());
    struct stat st {};
    ASSERT_EQ(stat(cached.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(cached.rfind(m_home + "/.cache/", 0), 0u) << cached;
    EXPECT_GT(st.st_size, 0);
    ASSERT_TRUE(LTestRunUntil([&] { return window.GetEndReports() == 1; }, 60000));
    EXPECT_GT(window.GetTimeline().GetLength(), 2500);
    window.Destroy();
  }
  EXPECT_NE(access(cached.c_str(), F_OK), 0) << "the cached sound is removed with the window";
}

TEST(PlayerRules, VolumeAndIndexedExtensions) {
  struct Case {
    int position;
    bool muted;
    int db;
  } cases[] = {{100, false, 0}, {0, false, -48}, {50, false, -24}, {1, false, -48}, {99, true, -48}, {75, false, -12}};
  for (const Case& c : cases) EXPECT_EQ(PlayerVolumeDB(c.position, c.muted), c.db) << c.position;
  for (const char* e : {".mpg", ".MPEG", ".m1v", ".m2v", ".vob", ".gif", ".mts", ".M2TS"})
    EXPECT_TRUE(IsIndexedPlaybackExtension(e)) << e;
  for (const char* e : {".mp4", ".mkv", "", ".ts"}) EXPECT_FALSE(IsIndexedPlaybackExtension(e)) << e;
}

}  // namespace
