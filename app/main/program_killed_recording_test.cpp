// A recording whose program is killed mid-way (SIGKILL), and a copy of its
// file taken while it was written (what a power cut leaves on disk), are
// repaired by the next start of the program: the file is kept, reads
// without a decoding error, and loses at most its last second. The
// recorded rectangle changes colour once a second under a window of the
// test's own, so the repaired file's last picture can be held to the
// colour that was on the screen at its time; the sound server's sine input
// is the sound, which must end with the pictures.
//
// One case per format; ctest runs them in groups (app/main/CMakeLists.txt)
// so that no group runs long on a loaded machine.
// test-labels: x11 pulse ffmpeg
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/main/main_window_test_support.h"
#include "core/os/os_utils.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "core/threads/main_queue_poll.h"
#include "core/threads/queued_notify.h"
#include "media/encode/encoding_chain.h"
#include "media/video/video_recorder.h"
// Last: the X headers define None, Bool and Status as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "platform/sys/x11/x11_test_util.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

// The recorded rectangle's colour, changed once a second through a
// palette by an override-redirect window of the test's own client on top
// of it; the test clock's time of each change is kept.
class ChangingColours {
 public:
  // (No black, grey or white: the screen under the window.)
  static constexpr uint32_t kPalette[] = {0xE03030, 0x30C030, 0x3040E0, 0xE0E040,
                                          0xE040E0, 0x40E0E0, 0xF08020, 0x8030C0};
  static constexpr int kColours = int(sizeof kPalette / sizeof kPalette[0]);

  ChangingColours(int x, int y, int width, int height)
      : m_thread([this, x, y, width, height] { Run(x, y, width, height); }) {}
  ~ChangingColours() {
    m_stop = true;
    m_thread.join();
  }
  // When colour k (kPalette[k % kColours]) was shown, k = 0, 1, ...
  std::vector<double> GetChanges() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_changes;
  }
  // The palette index of rgb, -1 when it is none of them (lossy coding and
  // the 4:2:0 colour planes move a colour a little).
  static int IndexOf(const uint8_t* rgb) {
    for (int k = 0; k < kColours; k++) {
      const uint32_t c = kPalette[k];
      if (std::abs(int(rgb[0]) - int(c >> 16)) <= 40 && std::abs(int(rgb[1]) - int((c >> 8) & 0xFF)) <= 40 &&
          std::abs(int(rgb[2]) - int(c & 0xFF)) <= 40)
        return k;
    }
    return -1;
  }

 private:
  void Run(int x, int y, int width, int height) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    XSetWindowAttributes attributes = {};
    attributes.override_redirect = True;
    attributes.background_pixel = kPalette[0];  // the test server is TrueColor 24-bit
    const Window window =
        XCreateWindow(display, DefaultRootWindow(display), x, y, unsigned(width), unsigned(height), 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    (void)LTestMapRaisedAndWait(display, window);
    for (int k = 0; !m_stop; k++) {
      XSetWindowBackground(display, window, kPalette[k % kColours]);
      XClearWindow(display, window);
      XRaiseWindow(display, window);
      XSync(display, False);
      const double shown = Now();
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_changes.push_back(shown);
      }
      while (!m_stop && Now() < shown + 1.0) usleep(5000);
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
  }

  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::vector<double> m_changes;
  std::thread m_thread;
};

// The output panel no longer offers GIF, so the program never starts a GIF
// recording of its own: a child process of the test records one the way the
// program records every format, through the recorder, its capture thread
// and the encoding chain of a live output (the live GIF sink), from the
// same screen rectangle at the same frame rate and with the settings the
// program gives the chain, until it is killed. (Forked before the test
// starts a thread of its own.)
class GifRecording : public LVideoRecorderHelper, public LQueuedNotifyDataHandler {
 public:
  explicit GifRecording(std::string path) : m_path(std::move(path)) {}
  ~GifRecording() override { QueuedNotifyDataHandlerDestroy(); }
  bool CreateRecordingSink(LProcessInterface* owner, const LVideoFormat& sourceFormat, int sampleRate, uint8_t channels,
                           LVideoSinkPtr* videoSink, LSoundSink* soundSink) override {
    VideoOutputSettings settings;
    settings.SetFormat(kLOutputFormatGIF, "ScreenVideoSettings");
    settings.realTime = true;
    settings.edit.width = sourceFormat.GetWidth();
    settings.edit.height = sourceFormat.GetHeight();
    return BuildEncoderSinkChain(owner, sourceFormat, sampleRate, channels, m_path.c_str(), *videoSink, *soundSink,
                                 settings, true);
  }
  void EvQueuedNotifyData(unsigned int, const void*, unsigned long) override {}

 private:
  std::string m_path;
};

void RecordGifUntilKilled(const std::string& path, const LRectangle& rect) {
  LPollMainQueue queue;
  queue.MakeCurrent();
  GifRecording gif(path);
  MovraVideoRecorder recorder;
  recorder.SetHelpers(&gif, &gif);
  LStringLongTemplate<char> moniker;
  LFormatScreenCaptureMoniker(&moniker, rect, 1, 0, rect.right - rect.left, rect.bottom - rect.top, false,
                              atof(Setting("ScreenCaptureFPS").c_str()), false, false, false, false, 0);
  recorder.SetDevices(LVideoCaptureDevice(moniker.GetText(), -1, LAspectRatio()), "");
  recorder.StartRecording(false, 1, 0);
  queue.RunUntil([&] { return !recorder.IsRunning(); }, 600000);
  _exit(recorder.IsRunning() ? 0 : 6);
}

// What a repaired file holds.
struct Repaired {
  double duration = 0;       // the container's
  double videoEnd = 0;       // the latest picture's time plus its duration
  double soundEnd = 0;       // the same for the sound
  double clockAtZero = NAN;  // the test clock at the file's time 0, from its colour changes
  double lastPicture = 0;    // the last picture's time
  int lastColour = -1;       // the number of its colour change
};

class KilledRecordingTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    home = PrepareTestHome("movra-killed");
    // A message box nobody answers ends the program with its text.
    setenv("MOVRA_MESSAGE_BOXES", "fail", 1);
    StoreRecordingPresets();
    folder = home + "/Videos/Movra/";
  }
  void TearDown() override { KillProgram(first); }

  bool WaitForSetting(const char* key, const char* value, double limit) {
    return WaitFor(limit, [&] { return Setting(key) == value; });
  }
  // Runs the program to its end: what it printed, and its exit status.
  std::string RunToEnd(int* status) { return ReadCommand("timeout 120 '" + ProgramPath() + "' 2>&1", status); }
  // The pictures the decoder reads from path (a cut last one left out).
  static int CountPictures(const std::string& path) {
    return atoi(
        Probe("-count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0", path).c_str());
  }
  // (GIF: pictures only.)
  bool HasSound() const { return std::string(GetParam()) != ".gif"; }
  std::string JournalOf(const std::string& path) { return folder + "." + path.substr(folder.size()) + ".recovering"; }

  // The end of a stream ("v:0", "a:0"): its latest packet's time plus
  // duration, in seconds.
  static double StreamEnd(const std::string& path, const char* stream) {
    std::istringstream lines(ReadCommand(std::string("ffprobe -v error -select_streams ") + stream +
                                         " -show_entries packet=pts_time,dts_time,duration_time -of csv=p=0 '" + path +
                                         "'"));
    double end = -1e9;
    for (std::string line; std::getline(lines, line);) {
      // A packet without its presentation time (AVI) has its decoding time.
      std::vector<std::string> fields;
      std::istringstream columns(line);
      for (std::string field; std::getline(columns, field, ',');) fields.push_back(field);
      if (fields.size() < 2) continue;
      const std::string& time = fields[0] != "N/A" ? fields[0] : fields[1];
      if (time == "N/A") continue;
      const double duration = fields.size() > 2 && fields[2] != "N/A" ? atof(fields[2].c_str()) : 0;
      end = std::max(end, atof(time.c_str()) + duration);
    }
    return end;
  }

  // Reads the repaired file's pictures: each one's time and the colour of
  // the recorded rectangle's middle. The colour changes it shows match the
  // file's time to the test clock (the median of their differences);
  // roughClockAtZero is about the test clock at the file's first picture.
  static void ReadPictures(const std::string& path, const std::vector<double>& changes, double roughClockAtZero,
                           Repaired& r) {
    std::istringstream lines(
        ReadCommand("ffprobe -v error -select_streams v:0 -show_entries "
                    "frame=best_effort_timestamp_time -of csv=p=0 '" +
                    path + "'"));
    std::vector<double> times;
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) times.push_back(atof(line.c_str()));
    }
    const std::string rgb = ReadCommand("ffmpeg -v error -i '" + path +
                                        "' -map 0:v:0 -fps_mode passthrough -vf 'format=rgb24,crop=1:1:iw/2:ih/2' "
                                        "-f rawvideo -pix_fmt rgb24 -");
    ASSERT_EQ(rgb.size(), times.size() * 3) << "the pictures and their times differ in number";
    ASSERT_FALSE(times.empty());
    std::vector<double> offsets;  // test clock minus file time at each change
    int shown = -1;
    for (size_t i = 0; i < times.size(); i++) {
      const int index = ChangingColours::IndexOf(reinterpret_cast<const uint8_t*>(rgb.data()) + 3 * i);
      if (index < 0) {
        // Only the first pictures may show the screen before the window.
        ASSERT_EQ(shown, -1) << "picture " << i << " at " << times[i] << " s shows no colour of the palette";
        continue;
      }
      // The palette repeats: the first colour seen is the change of its
      // index nearest to the picture's rough time on the test clock (a
      // stream's times may start anywhere).
      int k = shown;
      if (shown < 0) {
        const double rough = roughClockAtZero + times[i] - times.front();
        for (size_t c = size_t(index); c < changes.size(); c += ChangingColours::kColours) {
          if (k < 0 || std::abs(changes[c] - rough) < std::abs(changes[size_t(k)] - rough)) k = int(c);
        }
        if (k < 0) k = index;
      } else {
        k += (index - shown % ChangingColours::kColours + ChangingColours::kColours) % ChangingColours::kColours;
      }
      ASSERT_LT(size_t(k), changes.size()) << "picture " << i << " shows a colour not yet shown";
      if (shown >= 0 && k != shown) offsets.push_back(changes[size_t(k)] - times[i]);
      shown = k;
      r.lastPicture = times[i];
    }
    ASSERT_GE(shown, 0) << "no picture shows the window";
    r.lastColour = shown;
    // (A short copy may show no change: the killed file's matching serves.)
    if (offsets.empty()) return;
    std::sort(offsets.begin(), offsets.end());
    r.clockAtZero = offsets[offsets.size() / 2];
  }

  // Starts the program on the interrupted recording at path: it repairs the
  // file and says so in a box (which ends it here, unanswered) after it
  // settled the keys. What the file then holds; clockAtZero serves a file
  // too short to show a colour change of its own.
  Repaired Recover(const std::string& path, const std::vector<double>& changes, double clockAtZero = NAN) {
    Repaired r;
    int status = -1;
    const std::string said = RunToEnd(&status);
    EXPECT_EQ(status, 70) << said;
    EXPECT_NE(said.find("The recording was recovered up to 0:0"), std::string::npos) << said;
    EXPECT_NE(said.find(path), std::string::npos) << said;
    EXPECT_EQ(Setting("RecordingStarted"), "0");
    EXPECT_EQ(Setting("LatestRecording"), "");
    EXPECT_NE(access(JournalOf(path).c_str(), F_OK), 0) << "the journal outlived the repair";
    // (A transport stream lists its streams once more in its program.)
    EXPECT_EQ(Probe("-select_streams v:0 -show_entries stream=codec_type -of csv=p=0", path).substr(0, 5), "video");
    if (HasSound()) {
      EXPECT_EQ(Probe("-select_streams a:0 -show_entries stream=codec_type -of csv=p=0", path).substr(0, 5), "audio");
    }
    EXPECT_EQ(ReadCommand("ffmpeg -v error -i '" + path + "' -f null - 2>&1"), "");
    r.duration = atof(Probe("-show_entries format=duration -of csv=p=0", path).c_str());
    r.videoEnd = StreamEnd(path, "v:0");
    r.soundEnd = HasSound() ? StreamEnd(path, "a:0") : r.videoEnd;
    ReadPictures(path, changes, m_started, r);
    if (std::isnan(r.clockAtZero)) r.clockAtZero = clockAtZero;
    EXPECT_FALSE(std::isnan(r.clockAtZero)) << "no colour change recorded";
    // The last picture shows the colour that was on the screen at its time
    // (a few tenths either way: the capture's clock and the screen's).
    if (r.lastColour >= 0 && !std::isnan(r.clockAtZero)) {
      const double at = r.lastPicture + r.clockAtZero;
      const double from = changes[size_t(r.lastColour)];
      const double to = size_t(r.lastColour) + 1 < changes.size() ? changes[size_t(r.lastColour) + 1] : 1e18;
      EXPECT_GE(at, from - 0.35) << "the last picture at " << r.lastPicture << " s shows colour " << r.lastColour;
      EXPECT_LT(at, to + 0.35) << "the last picture at " << r.lastPicture << " s shows colour " << r.lastColour;
    }
    // Sound and pictures end together, within a picture.
    EXPECT_NEAR(r.soundEnd, r.videoEnd, 1.0 / 30 + 0.001);
    if (std::string(GetParam()) == ".m2ts") {
      // The stream's clip information is written for the repaired stream.
      const std::string clpi = path.substr(0, path.size() - 5) + ".clpi";
      EXPECT_EQ(ReadCommand("head -c 8 '" + clpi + "'"), "HDMV0100");
    }
    return r;
  }

  std::string home, folder;
  pid_t first = -1;
  double m_started = 0;  // when the program reported the recording started
};

TEST_P(KilledRecordingTest, KeepsAllButItsLastSecond) {
  const std::string format = GetParam();
  ASSERT_TRUE(LUserSettingSetString("ScreenVideoSettings", "Format", format.c_str()));
  const std::string file = folder + "Untitled 1" + format;
  const std::string copy = folder + "Copy" + format;
  // The power-cut copy's moment, between 2.2 and 3.2 s.
  std::mt19937 random(std::random_device{}());
  const double copyAt = 2.2 + std::uniform_real_distribution<double>(0, 1)(random);
  const bool gif = format == ".gif";
  // The rectangle of the recording presets.
  const LRectangle rect(200, 200, 520, 440);
  if (gif) {
    ASSERT_EQ(RunProgram({"mkdir", "-p", folder}), 0);
    first = fork();
    if (first == 0) RecordGifUntilKilled(file, rect);
  }
  auto colours = std::make_unique<ChangingColours>(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  if (!gif) first = StartProgram({"-record"});
  ASSERT_TRUE(WaitFor(60, [&] { return access(file.c_str(), F_OK) == 0; })) << "the recording did not start";
  if (!gif) {
    ASSERT_TRUE(WaitForSetting("RecordingStarted", "1", 30));
  }
  // Times count from the start the program reports.
  const double started = m_started = Now();
  RecordFor(copyAt - (Now() - started));
  // The journal first (what it names was on disk before it), then the file.
  const double copiedAt = Now();
  ReadCommand("cp '" + JournalOf(file) + "' '" + JournalOf(copy) + "' 2>/dev/null");
  ReadCommand("cp '" + file + "' '" + copy + "'");
  RecordFor(3.5 - (Now() - started));
  const double killedAt = Now();
  ASSERT_EQ(kill(first, SIGKILL), 0);
  ASSERT_EQ(WaitProgramExit(first, 60), 128 + SIGKILL);
  const std::vector<double> changes = colours->GetChanges();
  colours.reset();
  if (gif) {
    // What the program sets when it starts a recording.
    ASSERT_TRUE(LUserSettingSetString("Settings", "RecordingStarted", "1"));
    ASSERT_TRUE(LUserSettingSetString("Settings", "LatestRecording", file.c_str()));
  }

  if (format == ".mp4") {
    // The killed program left its run lock: the next start first asks
    // whether it crashed (which ends it here, unanswered), and only once.
    int status = -1;
    const std::string asked = RunToEnd(&status);
    EXPECT_EQ(status, 70) << asked;
    EXPECT_NE(asked.find("Abnormal Termination Detected"), std::string::npos) << asked;
  } else {
    // (Asked once above; the other formats spare the start.)
    char user[256];
    LGetLoginName(user, sizeof user);
    ::unlink((home + "/.cache/_movra_rl_" + user).c_str());
  }
  EXPECT_EQ(Setting("LatestRecording"), file);
  // The GIF sink writes each image as soon as it has coded it, which a
  // loaded machine does after its time (the sink falls at most half a
  // second behind): the repair keeps every whole image the file held.
  const int killedImages = gif ? CountPictures(file) : 0;
  const int copiedImages = gif ? CountPictures(copy) : 0;
  // (A GIF's time 0 is its first picture's, about when its file appeared;
  // a loaded machine may code too few pictures to show a colour change.)
  const Repaired killed = Recover(file, changes, gif ? started : NAN);

  ASSERT_TRUE(LUserSettingSetString("Settings", "RecordingStarted", "1"));
  ASSERT_TRUE(LUserSettingSetString("Settings", "LatestRecording", copy.c_str()));
  const Repaired copied = Recover(copy, changes, killed.clockAtZero);

  // At most the last second before the kill (or the copy) is lost: the
  // common end of sound and pictures reaches the file time of that moment
  // less a second (what the encoder held, about 0.3 s at 30 fps, and what
  // was written since the last durability step), a picture for the clocks'
  // matching and a few more that a loaded machine had not yet coded; and
  // the file lasts at least the time from the start the program reported
  // to that moment less a second (2.5 s for the kill 3.5 s in).
  const double killedMedia = killedAt - killed.clockAtZero;
  const double copiedMedia = copiedAt - copied.clockAtZero;
  printf("%s: killed at %.2f s (file time %.2f s): %.2f s recovered, pictures to %.3f s, sound to %.3f s\n",
         format.c_str(), killedAt - started, killedMedia, killed.duration, killed.videoEnd, killed.soundEnd);
  printf("%s: copied at %.2f s (file time %.2f s): %.2f s recovered, pictures to %.3f s, sound to %.3f s\n",
         format.c_str(), copiedAt - started, copiedMedia, copied.duration, copied.videoEnd, copied.soundEnd);
  // (Killed 3.5 s after the start the program reported, which comes a
  // few tenths before the first picture: about 2.5 s and more are kept.)
  const double allowed = 1.0 + 1.0 / 30 + 0.2;
  if (gif) {
    EXPECT_GE(CountPictures(file), killedImages);
    EXPECT_GE(CountPictures(copy), copiedImages);
  }
  EXPECT_GE(std::min(killed.videoEnd, killed.soundEnd), killedMedia - allowed);
  EXPECT_GE(std::min(copied.videoEnd, copied.soundEnd), copiedMedia - allowed);
  EXPECT_GE(killed.duration, killedAt - started - 1.0);
  EXPECT_GE(copied.duration, copiedAt - started - 1.0);
}

INSTANTIATE_TEST_SUITE_P(Formats, KilledRecordingTest,
                         ::testing::Values(".mp4", ".mov", ".avi", ".m2ts", ".mkv", ".webm", ".flv", ".gif"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param + 1); });

}  // namespace
