// test-labels: x11 pulse ffmpeg
// The preview and player windows on the test X server, playing to a null
// sink of their own: a clip plays to its end once with growing positions,
// keys typed with xdotool pause, step and hold (until the release or until
// another window takes the keyboard), a seek while paused shows
// the picture of its time, Escape leaves full screen (frame and title come
// back) and then closes the window, an indexed file caches its sound in a
// private file that goes away with the window.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/player/recording_player_window.h"
#include "codecs/audio/testdata/smf_bytes.h"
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

// One second of a sink's monitor: the level (RMS of 16-bit samples) and the
// share of its energy at 440 Hz; false when the monitor gave less than that.
// A fixed amount of sound is read, not a span of wall time: on a loaded
// machine starting the reader and connecting it takes a good part of a
// second. It asks for 20 ms fragments: a reader with the server's default
// (seconds) lets a sink without a player render and hand over its sound in
// large pieces. The first quarter second is skipped, what the sink had
// rendered ahead before the reader came.
bool Listen(const std::string& sink, double* rms, double* tone) {
  constexpr size_t kSkip = 12000, kWindow = 48000;
  const std::string pcm =
      ReadCommand("timeout 20 parec -d " + sink +
                  ".monitor --raw --format=s16le --rate=48000 --channels=1 --latency-msec=20 2>/dev/null | head -c " +
                  std::to_string(2 * (kSkip + kWindow)));
  const size_t n = pcm.size() / 2;
  const int16_t* s = reinterpret_cast<const int16_t*>(pcm.data());
  *rms = 0;
  *tone = 0;
  if (n < kSkip + kWindow) return false;
  const double k = 2 * std::cos(2 * M_PI * 440 / 48000.0);
  double a = 0, b = 0, energy = 0;
  for (size_t i = kSkip; i < kSkip + kWindow; ++i) {
    const double c = s[i] + k * a - b;
    b = a;
    a = c;
    energy += double(s[i]) * s[i];
  }
  *rms = std::sqrt(energy / kWindow);
  *tone = energy > 0 ? (a * a + b * b - k * a * b) / (energy * kWindow / 2) : 0;
  return true;
}

// The centre of a view on screen, for xdotool.
std::string CentreOf(QWidget* view) {
  const QPoint at = view->mapToGlobal(QPoint(view->width() / 2, view->height() / 2));
  return std::to_string(at.x()) + " " + std::to_string(at.y());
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
    // 40 s of grey with the tone, for listening: a loaded machine takes
    // seconds for each listen, and the tone must still play after them.
    Make(
        "-f lavfi -i color=c=gray:s=160x120:r=25:d=40 -f lavfi -i sine=f=440:sample_rate=48000:d=40 -c:v libx264 "
        "-pix_fmt yuv420p -c:a aac -shortest '" +
        Path("tone.mp4") + "'");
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
  // The release ends the steps: the position stays where they left it
  // (the key's own repeats step as well, so that may already be 0).
  int64_t stepped = -1;
  ASSERT_TRUE(LTestRunUntil(
      [&] {
        const int64_t before = window.GetTimeline().GetPosition();
        LTestRunUntil([] { return false; }, 500);
        stepped = window.GetTimeline().GetPosition();
        return stepped == before;
      },
      30000));
  EXPECT_TRUE(stepped == 0 || (2600 - stepped) % 400 == 0) << stepped;
  EXPECT_FALSE(window.GetController().IsPlaying()) << "it was paused before the keys";
  // Space plays on from there, to the end.
  Keys(window, "key --clearmodifiers space");
  ASSERT_TRUE(LTestRunUntil([&] { return window.GetEndReports() == 1; }, 60000));
  EXPECT_EQ(window.GetTimeline().GetPosition(), window.GetTimeline().GetLength());
  window.Destroy();
}

// In the player, holding Left while it plays pauses it and steps back
// 400 ms every 100 ms; the release plays on from where the steps left it.
TEST_F(Preview, HoldingLeftWhilePlayingStepsBackAndPlaysOnAfterTheRelease) {
  RecordingPlayerWindow window(nullptr, Path("tone.mp4").c_str(), 0);
  Show(window);
  ASSERT_TRUE(LTestRunUntil([&] { return window.GetTimeline().GetPosition() > 4000; }, 60000));
  ASSERT_TRUE(window.GetController().IsPlaying());
  Keys(window, "keydown Left");
  ASSERT_TRUE(LTestRunUntil([&] { return !window.GetController().IsPlaying(); }, 30000));
  const int64_t held = window.GetTimeline().GetPosition();
  ASSERT_TRUE(LTestRunUntil([&] { return window.GetTimeline().GetPosition() <= held - 1200; }, 30000))
      << held << " " << window.GetTimeline().GetPosition();
  EXPECT_FALSE(window.GetController().IsPlaying()) << "paused while the key is held";
  LTestXdotool("keyup Left");
  ASSERT_TRUE(LTestRunUntil([&] { return window.GetController().IsPlaying(); }, 30000)) << "no resume after the release";
  const int64_t released = window.GetTimeline().GetPosition();
  EXPECT_GT(released, 0) << "the steps went on after the release";
  EXPECT_LE(released, held - 1200);
  // Playing on from there: the position grows again, and never goes below
  // where the steps left it (by more than the picture shown there, one in
  // 40 ms).
  int64_t lowest = released;
  ASSERT_TRUE(LTestRunUntil(
      [&] {
        lowest = std::min(lowest, window.GetTimeline().GetPosition());
        return window.GetTimeline().GetPosition() > released + 1000;
      },
      60000));
  EXPECT_GE(lowest, released - 40);
  EXPECT_TRUE(window.GetController().IsPlaying());
  window.Destroy();
}

// After a seek, a pause and Play, and after "go to start" while it plays, the
// player's picture and its time move on at once and then run at their pace
// (a moving test picture with a tone: the sound is the clock). A sound output
// restarted as a new stream waited for the idle sink's next 2 s block: the
// time of 0 then stood that long, and ran a second on only about 3 s after
// going to the start. The bounds are a loaded machine's (at load 20 on two
// cores under the sanitizers the time moved on up to 1.3 s after the command
// and ran a second on within 1.7 s); how soon the pictures move on is a
// figure of bench/player_first_picture.py ("start", "restart", "play").
TEST_F(Preview, PlayAfterASeekAndPauseAndGoingToTheStartMoveAtOnce) {
  Make("-f lavfi -i testsrc=s=320x240:r=25:d=12 -f lavfi -i sine=f=440:sample_rate=44100:d=12 -c:v libx264 "
       "-pix_fmt yuv420p -c:a aac -shortest '" +
       Path("moving.mp4") + "'");
  RecordingPlayerWindow window(nullptr, Path("moving.mp4").c_str(), 0);
  Show(window);
  ASSERT_TRUE(LTestRunUntil([&] { return window.GetTimeline().GetPosition() > 1000; }, 60000));
  const auto picture = [&] {
    LImageBuffer image;
    EXPECT_TRUE(window.GetDisplay().CopyNewest(image));
    return image;
  };
  const auto samePicture = [](const LImageBuffer& a, const LImageBuffer& b) {
    return a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight() && a.GetStride() == b.GetStride() &&
           memcmp(a.GetData(), b.GetData(), size_t(a.GetStride()) * size_t(a.GetHeight())) == 0;
  };
  // How long after the command the time and the picture have moved on
  // twice: the first picture may be the one the pause held back, due at
  // once; the next one comes only with a running clock.
  const auto timeToMove = [&](const std::function<void()>& command, int64_t* timeMs, int64_t* pictureMs) {
    int64_t position = window.GetTimeline().GetPosition();
    LImageBuffer shown = picture();
    int timeMoves = 0, pictureMoves = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto since = [&] {
      return int64_t(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    };
    command();
    *timeMs = *pictureMs = -1;
    ASSERT_TRUE(LTestRunUntil(
        [&] {
          if (timeMoves < 2 && window.GetTimeline().GetPosition() != position) {
            position = window.GetTimeline().GetPosition();
            if (++timeMoves == 2) *timeMs = since();
          }
          const LImageBuffer now = picture();
          if (pictureMoves < 2 && !samePicture(now, shown)) {
            (void)shown.CopyFrom(now);
            if (++pictureMoves == 2) *pictureMs = since();
          }
          return timeMoves == 2 && pictureMoves == 2;
        },
        30000));
  };
  // How long the time takes to run a second on from from (the clock runs:
  // a sound output waiting to be taken stops the pictures and the time).
  const auto timeToRun = [&](int64_t from) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(LTestRunUntil([&] { return window.GetTimeline().GetPosition() >= from + 1000; }, 30000));
    return int64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  };
  // A seek while it plays, then Pause.
  window.GetTimeline().SetPosition(6000, true, false);
  window.OnPositionChanged(0);
  ASSERT_TRUE(LTestRunUntil([&] { return window.GetTimeline().GetPosition() > 6200; }, 30000));
  window.OnCommand(kPreviewPlayPause, 0);
  ASSERT_FALSE(window.GetController().IsPlaying());
  LTestRunUntil([] { return false; }, 300);
  const int64_t paused = window.GetTimeline().GetPosition();
  int64_t timeMs = -1, pictureMs = -1;
  timeToMove([&] { window.OnCommand(kPreviewPlayPause, 0); }, &timeMs, &pictureMs);
  const int64_t runMs = pictureMs + timeToRun(paused);
  std::printf("after Play: the time moved on after %lld ms, the picture after %lld ms, a second on after %lld ms\n",
              (long long)timeMs, (long long)pictureMs, (long long)runMs);
  EXPECT_LT(timeMs, 2000) << "the time after Play";
  EXPECT_LT(pictureMs, 2000) << "the picture after Play";
  EXPECT_LT(runMs, 2500) << "the time ran a second on only after that";
  ASSERT_TRUE(window.GetController().IsPlaying());
  // "Go to start" while it plays: the picture of 0 at once, then on (the
  // seek itself takes its time: the demuxer, the decoders, the sound
  // output's move).
  ASSERT_TRUE(LTestRunUntil([&] { return window.GetTimeline().GetPosition() > 8000; }, 30000));
  timeToMove([&] { window.OnCommand(kPreviewStart, 0); }, &timeMs, &pictureMs);
  const int64_t startRunMs = pictureMs + timeToRun(0);
  std::printf(
      "after going to the start: the time moved on after %lld ms, the picture after %lld ms, a second on after %lld "
      "ms\n",
      (long long)timeMs, (long long)pictureMs, (long long)startRunMs);
  EXPECT_LT(timeMs, 2000) << "the time after going to the start";
  EXPECT_LT(pictureMs, 2000) << "the picture after going to the start";
  EXPECT_LT(startRunMs, 2500) << "the time ran a second on only after that";
  window.Destroy();
}

// Right after the player opens on a sink that has just been made (an idle
// null sink takes a new stream's first block at once and the next one only
// at its next 2 s block), its first picture is on the screen and the
// pictures go on at their pace: a clip whose grey changes with every frame
// never stands still on the screen for long, where it stood about 1.7 s
// while the output waited to be taken. The sound then plays with the
// pictures.
TEST_F(Preview, ThePicturesGoOnRightAfterThePlayerOpens) {
  Make("-f lavfi -i color=c=black:s=320x240:r=25:d=10,format=yuv420p,geq=lum='40+mod(N*37\\,180)':cb=128:cr=128 "
       "-f lavfi -i sine=f=440:sample_rate=48000:d=10 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest '" +
       Path("changing.mp4") + "'");
  RecordingPlayerWindow window(nullptr, Path("changing.mp4").c_str(), 0);
  ASSERT_TRUE(window.OpenVideo(nullptr));
  // A sink of its own made now, so that its long blocks start with it.
  const std::string sink = m_sink + "_new";
  std::string module = ReadCommand("pactl load-module module-null-sink sink_name=" + sink + " 2>/dev/null");
  while (!module.empty() && (module.back() == '\n' || module.back() == ' ')) module.pop_back();
  ASSERT_FALSE(module.empty());
  setenv("PULSE_SINK", sink.c_str(), 1);
  const auto start = std::chrono::steady_clock::now();
  const auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  ASSERT_TRUE(window.CreateResizableWindow(900, 640));
  ASSERT_TRUE(window.ShowModeless(nullptr, 2, true));
  QWidget* view = window.GetDisplay().GetView();
  ASSERT_NE(view, nullptr);
  // The screen's pixel at the display's centre: when it first shows a
  // picture (not the black of no picture) and how long it stood at most
  // over the 3 s after that.
  double first = -1, changed = -1, longest = 0;
  QRgb last = 0;
  ASSERT_TRUE(LTestRunUntil(
      [&] {
        const QPoint at = view->mapToGlobal(QPoint(view->width() / 2, view->height() / 2));
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage();
        if (shot.isNull()) return false;
        const QRgb c = shot.pixel(0, 0) & 0xFFFFFFu;
        const double now = since();
        if (first < 0) {
          if (qGreen(c) < 20) return false;
          first = changed = now;
          last = c;
          return false;
        }
        if (c != last) {
          longest = std::max(longest, now - changed);
          changed = now;
          last = c;
        }
        return now - first > 3;
      },
      30000))
      << "the first picture after " << first << " s";
  longest = std::max(longest, since() - changed);
  std::printf("the first picture on the screen %.3f s after the window was made; it stood still at most %.3f s\n",
              first, longest);
  // Pictures that waited for the sink's next block stood 1.7-1.9 s; at load
  // 20 on two cores under the sanitizers the looks at the screen alone came
  // up to 0.9 s apart.
  EXPECT_LT(longest, 1.5) << "the picture stood still";
  // The sound plays with the pictures.
  double rms = 0, tone = 0;
  EXPECT_TRUE(LTestRunUntil(
      [&] {
        Listen(sink, &rms, &tone);
        return tone > 0.5;
      },
      30000))
      << "rms " << rms << " tone " << tone;
  const int64_t soundMs = window.GetController().GetSoundClock();
  const int64_t pictureMs = window.GetController().GetPosition();
  EXPECT_LT(std::llabs(soundMs - pictureMs), 300) << "sound " << soundMs << " ms, pictures " << pictureMs << " ms";
  window.Destroy();
  setenv("PULSE_SINK", m_sink.c_str(), 1);
  ReadCommand("pactl unload-module " + module);
}

// Another window taking the keyboard while Left is held ends the hold as the
// release would: the player plays on from where the steps left it, and the
// key's repeats and release, now the other window's, change nothing.
TEST_F(Preview, LosingTheKeyboardWhileLeftIsHeldEndsTheHold) {
  RecordingPlayerWindow window(nullptr, Path("tone.mp4").c_str(), 0);
  Show(window);
  ASSERT_TRUE(LTestRunUntil([&] { return window.GetTimeline().GetPosition() > 4000; }, 60000));
  Keys(window, "keydown Left");
  ASSERT_TRUE(LTestRunUntil([&] { return !window.GetController().IsPlaying(); }, 30000));
  const int64_t held = window.GetTimeline().GetPosition();
  const bool stepped = LTestRunUntil([&] { return window.GetTimeline().GetPosition() <= held - 800; }, 30000);
  QWidget other;
  other.setWindowTitle("Movra other window");
  other.resize(200, 100);
  other.show();
  ASSERT_TRUE(LTestRunUntil([&] { return other.windowHandle() && other.windowHandle()->isExposed(); }, 10000));
  LTestXdotool("windowactivate --sync " + std::to_string(other.winId()));
  const bool resumed = LTestRunUntil([&] { return window.GetController().IsPlaying(); }, 30000);
  const int64_t left = window.GetTimeline().GetPosition();
  LTestXdotool("keyup Left");
  ASSERT_TRUE(stepped) << held << " " << window.GetTimeline().GetPosition();
  ASSERT_TRUE(resumed) << "the hold went on after the window lost the keyboard";
  EXPECT_GT(left, 0);
  EXPECT_LE(left, held - 800);
  // Playing on from there.
  EXPECT_TRUE(LTestRunUntil([&] { return window.GetTimeline().GetPosition() > left + 1000; }, 60000));
  EXPECT_TRUE(window.GetController().IsPlaying());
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

// What the player did at the moment its window went from the screen.
class HideWatch : public QObject {
 public:
  HideWatch(QWidget* top, std::function<bool()> playing) : m_top(top), m_playing(std::move(playing)) {
    top->installEventFilter(this);
  }
  bool hidden = false;
  bool playingAtHide = false;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (object == m_top && event->type() == QEvent::Hide && !hidden) {
      hidden = true;
      playingAtHide = m_playing();
    }
    return false;
  }

 private:
  QWidget* m_top;
  std::function<bool()> m_playing;
};

// The close button (the window manager's close request) takes the window
// off the screen first: the playback (the sound server's stream, the
// decoders) is taken down after it, so a closed player never stays up
// while that takes its time.
TEST_F(Preview, TheCloseButtonHidesThePlayerBeforeItsPlaybackStops) {
  RecordingPlayerWindow window(nullptr, Path("tone.mp4").c_str(), 0);
  Show(window);
  LVideoPlaybackController& controller = window.GetController();
  ASSERT_TRUE(LTestRunUntil([&] { return controller.IsPlaying() && controller.GetSoundPlayer().IsStarted(); }, 30000));
  HideWatch watch(window.GetHandle()->window(),
                  [&] { return controller.IsPlaying() && controller.GetSoundPlayer().IsStarted(); });
  const std::string id = std::to_string(window.GetNativeWindow()->winId());
  ASSERT_EQ(RunProgram({"wmctrl", "-i", "-c", id}), 0);
  ASSERT_TRUE(LTestRunUntil([&] { return !window.IsWindow(); }, 30000));
  ASSERT_TRUE(watch.hidden);
  EXPECT_TRUE(watch.playingAtHide) << "the window stayed on the screen until its playback had stopped";
  EXPECT_FALSE(controller.IsPlaying());
  EXPECT_FALSE(controller.GetSoundPlayer().IsStarted());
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

TEST_F(Preview, AStillImageShowsOnlyThePictureAndTheModeList) {
  QImage green(200, 150, QImage::Format_RGB32);
  green.fill(QColor(0, 255, 0));
  ASSERT_TRUE(green.save(QString::fromStdString(Path("still.png"))));
  RecordingPlayerWindow window(nullptr, Path("still.png").c_str(), 0);
  Show(window);
  EXPECT_TRUE(window.IsStillImage());
  ASSERT_TRUE(LTestRunUntil(
      [&] {
        const QRgb c = DisplayCentre(window);
        return qGreen(c) > 200 && qRed(c) < 60 && qBlue(c) < 60;
      },
      30000))
      << std::hex << DisplayCentre(window);
  for (int id : {int(kPreviewTimeline), int(kPreviewStart), int(kPreviewBack), int(kPreviewPlayPause),
                 int(kPreviewForward), int(kPreviewEnd), int(kPreviewTime), int(kPlayerVolumeButton)})
    EXPECT_FALSE(LIsViewVisible(window.GetControlView(id))) << id;
  EXPECT_TRUE(LIsViewVisible(window.GetControlView(kPreviewModeList)));
  EXPECT_TRUE(m_boxes.empty());
  window.Destroy();
}

// A MIDI file plays its synthesised sound under a black picture as long as
// the sound; a file that is no MIDI file says so and opens no window.
TEST_F(Preview, AMidiFilePlaysItsSoundUnderABlackPicture) {
  using namespace movra_smf_testing;
  // An organ holding A4 for 40 quarters at 500000 us: 20 s, long enough to
  // be listened to on a loaded machine.
  WriteFile(
      Path("organ.mid"),
      MidiFile(0, {Track(Tempo(0, 500000) + Program(0, 16) + Note(0, 0, 69, 120, true) + Note(3840, 0, 69, 0, false))},
               96));
  RecordingPlayerWindow window(nullptr, Path("organ.mid").c_str(), 0);
  Show(window);
  EXPECT_EQ(window.GetDuration(), 20000);
  EXPECT_EQ(window.GetTimeline().GetLength(), 20000);
  double rms = 0, tone = 0;
  EXPECT_TRUE(LTestRunUntil(
      [&] {
        Listen(m_sink, &rms, &tone);
        return rms > 150;
      },
      30000))
      << "rms " << rms;
  EXPECT_TRUE(window.GetController().IsPlaying());
  const QRgb centre = DisplayCentre(window);
  EXPECT_TRUE(qRed(centre) < 30 && qGreen(centre) < 30 && qBlue(centre) < 30) << std::hex << centre;
  EXPECT_GT(window.GetTimeline().GetPosition(), 0);
  EXPECT_TRUE(m_boxes.empty());
  window.Destroy();

  // The box's text, below its "Error" title.
  std::vector<std::string> texts;
  LMessageBoxSetTestHook([&texts](LMessageBoxInfo& info) {
    texts.push_back(info.informativeText.data ? info.informativeText.data : "");
    return 1;
  });
  WriteFile(Path("text.mid"), "not a MIDI file");
  RecordingPlayerWindow refused(nullptr, Path("text.mid").c_str(), 0);
  EXPECT_FALSE(refused.OpenVideo(nullptr));
  EXPECT_EQ(texts, std::vector<std::string>{"Unable to decode MIDI file."});
}

TEST_F(Preview, HoldingTheBackButtonStepsBackUntilReleased) {
  LVideoPreview window(Path("clip.mp4").c_str(), 0);
  Show(window);
  ASSERT_TRUE(LTestRunUntil([&] { return window.GetTimeline().GetPosition() > 200; }, 60000));
  window.OnCommand(kPreviewPlayPause, 0);
  ASSERT_FALSE(window.GetController().IsPlaying());
  window.GetTimeline().SetPosition(2800, true, false);
  window.OnPositionChanged(0);
  ASSERT_TRUE(LTestRunUntil([&] { return IsBlue(DisplayCentre(window)); }, 30000));
  Keys(window, "mousemove " + CentreOf(window.GetControlView(kPreviewBack)));
  LTestXdotool("mousedown 1");
  // The held button steps on and on; the clip goes red before 1.5 s.
  ASSERT_TRUE(LTestRunUntil([&] { return window.GetTimeline().GetPosition() <= 1200; }, 30000))
      << window.GetTimeline().GetPosition();
  LTestXdotool("mouseup 1");
  ASSERT_TRUE(LTestRunUntil([&] { return IsRed(DisplayCentre(window)); }, 30000));
  // After the release (and its one last step) it stays where the steps of
  // 400 ms left it.
  int64_t released = -1;
  ASSERT_TRUE(LTestRunUntil(
      [&] {
        const int64_t before = window.GetTimeline().GetPosition();
        LTestRunUntil([] { return false; }, 500);
        released = window.GetTimeline().GetPosition();
        return released == before;
      },
      30000));
  LTestRunUntil([] { return false; }, 800);
  EXPECT_EQ(window.GetTimeline().GetPosition(), released);
  EXPECT_EQ((2800 - released) % 400, 0) << released;
  EXPECT_LT(released, 2000);
  EXPECT_FALSE(window.GetController().IsPlaying());
  window.Destroy();
}

TEST_F(Preview, TheTimeTextFitsItsDisplay) {
  RecordingPlayerWindow window(nullptr, Path("clip.mp4").c_str(), 0);
  Show(window);
  ASSERT_TRUE(LTestRunUntil([&] { return window.GetTimeline().GetPosition() > 1000; }, 60000));
  QWidget* view = window.GetTimeDisplay().GetView();
  ASSERT_NE(view, nullptr);
  const QImage shot = view->grab().toImage();
  ASSERT_GT(shot.width(), 10);
  if (getenv("SHOT")) shot.save(getenv("SHOT"));
  // Runs of columns holding light text pixels on the grey background: one
  // per character, none touching an edge.
  int first = -1, last = -1, runs = 0;
  bool inRun = false;
  for (int x = 0; x < shot.width(); ++x) {
    bool light = false;
    for (int y = 0; y < shot.height() && !light; ++y) light = qGray(shot.pixel(x, y)) > 160;
    if (light) {
      if (first < 0) first = x;
      last = x;
      if (!inRun) ++runs;
    }
    inRun = light;
  }
  const std::string text = window.GetTimeDisplay().GetShownText();
  ASSERT_GE(first, 0) << "no text drawn";
  EXPECT_EQ(runs, int(text.size())) << "every character of " << text << " is seen";
  EXPECT_GT(first, 0) << "the text is cut at the left";
  EXPECT_LT(last, shot.width() - 1) << "the text is cut at the right";
  window.Destroy();
}

TEST_F(Preview, ASnapshotWhilePausedWritesTheFrameOfThatTime) {
  ASSERT_TRUE(LUserSettingSetString("Settings", "SnapshotFormat", "1"));
  RecordingPlayerWindow window(nullptr, Path("clip.mp4").c_str(), 0);
  Show(window);
  ASSERT_TRUE(LTestRunUntil([&] { return window.GetTimeline().GetPosition() > 200; }, 60000));
  window.OnCommand(kPreviewPlayPause, 0);
  window.GetTimeline().SetPosition(2000, true, false);
  window.OnPositionChanged(0);
  ASSERT_TRUE(LTestRunUntil([&] { return IsBlue(DisplayCentre(window)); }, 30000));
  Keys(window, "key --clearmodifiers F8");
  ASSERT_TRUE(LTestRunUntil([&] { return window.GetSnapshotResult() != 0; }, 30000));
  EXPECT_EQ(window.GetSnapshotResult(), 540u);
  EXPECT_TRUE(window.WasSnapshotTaken());
  const std::string shot = window.GetSnapshotPath();
  EXPECT_EQ(shot.rfind(m_home + "/Pictures/Movra/", 0), 0u) << shot;
  window.Destroy();
  // The frame of 2 s as ffmpeg decodes it, compared by PIL.
  Make("-ss 2 -i '" + Path("clip.mp4") + "' -frames:v 1 '" + Path("at2s.png") + "'");
  const std::string out = ReadCommand(
      "/usr/bin/python3 -c \"import sys\nfrom PIL import Image, ImageChops, ImageStat\n"
      "a = Image.open(sys.argv[1]); b = Image.open(sys.argv[2]).convert('RGB')\n"
      "print(a.format, a.size[0], a.size[1], round(max(ImageStat.Stat(ImageChops.difference(a.convert('RGB'), "
      "b)).mean)))\" '" +
      shot + "' '" + Path("at2s.png") + "' 2>&1");
  int w = 0, h = 0, difference = 999;
  char format[16] = {};
  ASSERT_EQ(sscanf(out.c_str(), "%15s %d %d %d", format, &w, &h, &difference), 4) << out;
  EXPECT_STREQ(format, "PNG");
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  EXPECT_LE(difference, 8) << "mean difference per channel from the frame at 2 s";
}

// The system output as the player finds it: the virtual device is the
// default and a playthrough device is set. Streams follow the default.
class PlayerOutput : public Preview {
 protected:
  void SetUp() override {
    Preview::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    unsetenv("PULSE_SINK");
    m_virtual = "movra_virtual_" + std::to_string(getpid());
    m_virtualModule = ReadCommand("pactl load-module module-null-sink sink_name=" + m_virtual +
                                  " \"sink_properties=\\\"device.description='Movra Virtual Device'\\\"\" 2>/dev/null");
    while (!m_virtualModule.empty() && (m_virtualModule.back() == '\n' || m_virtualModule.back() == ' '))
      m_virtualModule.pop_back();
    ASSERT_FALSE(m_virtualModule.empty());
    m_oldDefault = DefaultSink();
    ReadCommand("pactl set-default-sink " + m_virtual);
    ASSERT_EQ(DefaultSink(), m_virtual);
    ASSERT_TRUE(LUserSettingSetString("Settings", "PlaythroughDevice", m_sink.c_str()));
    // The device scale's 121 dB is half its top (127 dB is full volume).
    ASSERT_TRUE(LUserSettingSetString("Settings", "PlaythroughVolume", "121"));
  }
  void TearDown() override {
    if (!m_oldDefault.empty()) ReadCommand("pactl set-default-sink " + m_oldDefault);
    if (!m_virtualModule.empty()) ReadCommand("pactl unload-module " + m_virtualModule);
    Preview::TearDown();
  }
  static std::string DefaultSink() {
    std::string name = ReadCommand("pactl get-default-sink 2>/dev/null");
    name.erase(name.find_last_not_of("\n ") + 1);
    return name;
  }
  std::string m_virtual, m_virtualModule, m_oldDefault;
};

TEST_F(PlayerOutput, TheSwitchMovesTheToneToThePlaythroughSinkAndAsksOnce) {
  RecordingPlayerWindow window(nullptr, Path("tone.mp4").c_str(), 0);
  Show(window);
  double rms = 0, tone = 0;
  ASSERT_TRUE(LTestRunUntil(
      [&] {
        Listen(m_virtual, &rms, &tone);
        return rms > 300 && tone > 0.5;
      },
      30000))
      << "the tone plays on the virtual device first: rms " << rms << " tone " << tone;
  // While it plays the output switches; the tone moves with the default.
  LMessageBoxSetTestHook([this](LMessageBoxInfo& info) {
    m_boxes.push_back(std::string(info.messageText) + "|" +
                      (info.informativeText.data ? info.informativeText.data : ""));
    info.suppressionChecked = true;
    return 1;
  });
  window.SwitchOutputDevice();
  EXPECT_EQ(DefaultSink(), m_sink);
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_NE(m_boxes[0].find("temporarily changed"), std::string::npos) << m_boxes[0];
  double otherRms = 0;
  ASSERT_TRUE(LTestRunUntil(
      [&] {
        Listen(m_sink, &rms, &tone);
        const bool heardVirtual = Listen(m_virtual, &otherRms, &tone);
        Listen(m_sink, &rms, &tone);
        return rms > 150 && tone > 0.5 && heardVirtual && otherRms < 20;
      },
      30000))
      << "playthrough rms " << rms << " tone " << tone << ", virtual rms " << otherRms;
  // The playthrough device got the stored volume (neither silent nor
  // full); closing stores its current one and keeps the output.
  const std::string volume = ReadCommand("pactl get-sink-volume " + m_sink);
  int percent = 0;
  const size_t slash = volume.find("/ ");
  ASSERT_NE(slash, std::string::npos) << volume;
  percent = atoi(volume.c_str() + slash + 2);
  EXPECT_GT(percent, 10) << volume;
  EXPECT_LT(percent, 100) << volume;
  ReadCommand("pactl set-sink-volume " + m_sink + " 100%");
  window.Destroy();
  EXPECT_EQ(DefaultSink(), m_sink);
  char stored[32] = {};
  _LUserSettingGetString("Settings", "PlaythroughVolume", "", stored);
  EXPECT_STREQ(stored, "127") << "full volume on the device scale";
  // Ticked "Do not show this message again.": the next switch asks nothing.
  ReadCommand("pactl set-default-sink " + m_virtual);
  RecordingPlayerWindow second(nullptr, Path("tone.mp4").c_str(), 0);
  second.SwitchOutputDevice();
  EXPECT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(DefaultSink(), m_sink);
}

TEST_F(Preview, TheVolumeSliderAtZeroMutesAndSilences) {
  RecordingPlayerWindow window(nullptr, Path("tone.mp4").c_str(), 0);
  Show(window);
  double rms = 0, tone = 0;
  ASSERT_TRUE(LTestRunUntil(
      [&] {
        Listen(m_sink, &rms, &tone);
        return rms > 300 && tone > 0.5;
      },
      30000))
      << rms;
  window.OnCommand(kPreviewPlayPause, 0);
  // While the popup is up, a timer drags its slider to the left end with
  // the keyboard and closes it.
  PlayerVolumePopup& popup = window.GetVolumePopup();
  bool acted = false;
  QTimer poll;
  poll.setInterval(100);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (acted || !popup.IsWindow() || !popup.GetControlView(kVolumeCtlSlider)) return;
    QWidget* slider = popup.GetControlView(kVolumeCtlSlider);
    if (!slider->isVisible()) return;
    acted = true;
    LTestXdotool("mousemove " + CentreOf(slider) + " click 1");
    // The window manager hands the popup the keyboard in its own time; a
    // key typed before that goes to the player.
    EXPECT_TRUE(LTestRunUntil([&] { return slider->hasFocus() && slider->window()->isActiveWindow(); }, 30000))
        << "the click gives the slider the keyboard";
    LTestXdotool("key --clearmodifiers Home");
    LTestRunUntil([&] { return popup.GetVolume() == 0; }, 30000);
    LTestXdotool("key --clearmodifiers Escape");
  });
  poll.start();
  Keys(window, "mousemove " + CentreOf(window.GetControlView(kPlayerVolumeButton)) + " click 1");
  ASSERT_TRUE(LTestRunUntil([&] { return acted && !LIsViewVisible(popup.GetHandle()); }, 60000));
  poll.stop();
  EXPECT_EQ(popup.GetVolume(), 0);
  EXPECT_TRUE(popup.IsMuted()) << "a volume of 0 mutes";
  EXPECT_EQ(window.GetController().GetSoundPlayer().GetPlayer().GetGainDB(), -48);
  // From the start again: nothing reaches the sink while it plays.
  window.OnCommand(kPreviewStart, 0);
  window.OnCommand(kPreviewPlayPause, 0);
  ASSERT_TRUE(window.GetController().IsPlaying());
  ASSERT_TRUE(Listen(m_sink, &rms, &tone)) << "a second of the sink";
  EXPECT_TRUE(window.GetController().IsPlaying()) << "still playing while listened to";
  EXPECT_LT(rms, 20);
  window.Destroy();
}

TEST_F(Preview, ThePopupsMuteButtonSilencesAndGivesTheSoundBack) {
  RecordingPlayerWindow window(nullptr, Path("tone.mp4").c_str(), 0);
  Show(window);
  double rms = 0, tone = 0;
  auto hearsTone = [&] {
    return LTestRunUntil(
        [&] {
          Listen(m_sink, &rms, &tone);
          return rms > 300 && tone > 0.5;
        },
        30000);
  };
  ASSERT_TRUE(hearsTone()) << rms;
  Keys(window, "mousemove " + CentreOf(window.GetControlView(kPlayerVolumeButton)) + " click 1");
  PlayerVolumePopup& popup = window.GetVolumePopup();
  ASSERT_TRUE(
      LTestRunUntil([&] { return popup.IsWindow() && LIsViewVisible(popup.GetControlView(kVolumeCmdMute)); }, 30000));
  // The popup opens above the volume button.
  const QRect button(window.GetControlView(kPlayerVolumeButton)->mapToGlobal(QPoint(0, 0)),
                     window.GetControlView(kPlayerVolumeButton)->size());
  EXPECT_LE(popup.GetHandle()->window()->geometry().bottom(), button.top());
  LTestXdotool("mousemove " + CentreOf(popup.GetControlView(kVolumeCmdMute)) + " click 1");
  ASSERT_TRUE(LTestRunUntil([&] { return popup.IsMuted(); }, 30000));
  EXPECT_EQ(popup.GetVolume(), 100) << "muting keeps the volume";
  EXPECT_EQ(window.GetController().GetSoundPlayer().GetPlayer().GetGainDB(), -48);
  ASSERT_TRUE(window.GetController().IsPlaying());
  ASSERT_TRUE(Listen(m_sink, &rms, &tone)) << "a second of the sink";
  EXPECT_LT(rms, 20) << "muted";
  // Unmuted: the tone comes back at full volume.
  LTestXdotool("mousemove " + CentreOf(popup.GetControlView(kVolumeCmdMute)) + " click 1");
  ASSERT_TRUE(LTestRunUntil([&] { return !popup.IsMuted(); }, 30000));
  EXPECT_EQ(window.GetController().GetSoundPlayer().GetPlayer().GetGainDB(), 0);
  if (!window.GetController().IsPlaying()) window.OnCommand(kPreviewPlayPause, 0);
  EXPECT_TRUE(hearsTone()) << rms;
  window.Destroy();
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
  for (const char* e : {".mid", ".MIDI", ".smf"}) EXPECT_TRUE(IsSoundOnlyPlaybackExtension(e)) << e;
  for (const char* e : {".mp3", ".midx", "", ".wav"}) EXPECT_FALSE(IsSoundOnlyPlaybackExtension(e)) << e;
}

}  // namespace
