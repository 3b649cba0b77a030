// The program itself records: a first start with -record, later starts
// that hand -pause, -record, -stop and -exit over the command socket, and
// the file it writes, read back with ffprobe and ffmpeg. The screen of the
// test X server is recorded in a small rectangle (a full 1920 x 1080 screen
// is more than two sanitized cores encode at 30 frames per second) with the
// sound server's 440 Hz sine input.
// test-labels: x11 pulse ffmpeg
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/main/main_window_test_support.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
// Last: the X headers define None, Bool and Status as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "platform/sys/x11/x11_test_util.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

std::string Trim(std::string s) {
  s.erase(s.find_last_not_of("\n ") + 1);
  return s;
}

// The recorded rectangle's colour, changed once a second through a
// palette by a window of the test's own client on top of it; the times of
// the changes are kept (Now()).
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
  // When colour k (of kPalette[k % kColours]) was shown, k = 0, 1, ...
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

class ProgramRecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = PrepareTestHome("movra-program");
    // A message box nobody answers ends the program with its text.
    setenv("MOVRA_MESSAGE_BOXES", "fail", 1);
    StoreRecordingPresets();
    file = home + "/Videos/Movra/Untitled 1.mp4";
  }
  void TearDown() override { KillProgram(first); }

  // Starts the first instance with args.
  void StartFirst(const std::vector<std::string>& args) { first = StartProgram(args); }
  // A later start: its status, and how long it took.
  int Later(const char* option, double* seconds = nullptr) { return RunLaterStart(option, seconds); }
  // The first instance's exit status once it ended (-1 when it did not
  // end within the limit).
  int WaitFirst(double limit) { return WaitProgramExit(first, limit); }
  bool WaitForFile(double limit, const std::string& path = "") {
    const double end = Now() + limit;
    struct stat st;
    while (Now() < end) {
      if (stat((path.empty() ? file : path).c_str(), &st) == 0) return true;
      usleep(5000);
    }
    return false;
  }
  bool WaitForSetting(const char* key, const char* value, double limit) {
    const double end = Now() + limit;
    while (Now() < end) {
      if (Setting(key) == value) return true;
      usleep(20000);
    }
    return false;
  }
  std::string Probe(const char* stream, const char* entries, const std::string& path = "") {
    return Trim(ReadCommand(std::string("ffprobe -v error -count_frames -select_streams ") + stream +
                            " -show_entries " + entries + " -of default=noprint_wrappers=1:nokey=1 '" +
                            (path.empty() ? file : path) + "'"));
  }
  // The strongest frequency (50 to 2000 Hz, 1 Hz steps) of the sound
  // track's middle second, or of its last second.
  double SoundPeakFrequency(bool lastSecond = false) {
    const std::string pcm = ReadCommand("ffmpeg -v error -i '" + file + "' -vn -ac 1 -ar 48000 -f s16le -");
    const size_t samples = pcm.size() / 2;
    if (samples < 48000 * 2) return 0;
    const int16_t* s = reinterpret_cast<const int16_t*>(pcm.data());
    const size_t from = lastSecond ? samples - 48000 : samples / 2 - 24000;
    double best = 0, bestPower = -1;
    for (int f = 50; f <= 2000; ++f) {
      // Goertzel over one second: bins of exactly 1 Hz.
      const double k = 2 * std::cos(2 * M_PI * f / 48000.0);
      double a = 0, b = 0;
      for (size_t i = from; i < from + 48000; ++i) {
        const double c = s[i] + k * a - b;
        b = a;
        a = c;
      }
      const double power = a * a + b * b - k * a * b;
      if (power > bestPower) {
        bestPower = power;
        best = f;
      }
    }
    return best;
  }
  // The end of a stream ("v:0", "a:0"): its latest packet's time plus
  // duration, in seconds.
  double StreamEnd(const std::string& path, const char* stream) {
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
  // Checks that the last picture of the video shows the colour that was on
  // the screen at its time. The recording's time is matched to the test's
  // clock by the colour changes it shows.
  void ExpectLastPictureInTime(const std::string& path, const std::vector<double>& changes) {
    std::istringstream lines(
        ReadCommand("ffprobe -v error -select_streams v:0 -show_entries "
                    "frame=best_effort_timestamp_time -of csv=p=0 '" +
                    path + "'"));
    std::vector<double> times;
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) times.push_back(atof(line.c_str()));
    }
    const std::string rgb = ReadCommand("ffmpeg -v error -i '" + path +
                                        "' -map 0:v:0 -fps_mode passthrough -vf 'format=rgb24,crop=1:1:160:120' "
                                        "-f rawvideo -pix_fmt rgb24 -");
    ASSERT_EQ(rgb.size(), times.size() * 3) << "the pictures and their times differ in number";
    ASSERT_FALSE(times.empty());
    // The number of each picture's colour since the first change (the
    // first ones may show the screen before the window was there).
    std::vector<double> offsets;  // test clock minus recording time at each change
    int shown = -1;
    double last = 0;
    for (size_t i = 0; i < times.size(); i++) {
      const int index = ChangingColours::IndexOf(reinterpret_cast<const uint8_t*>(rgb.data()) + 3 * i);
      if (index < 0) {
        ASSERT_EQ(shown, -1) << "picture " << i << " at " << times[i] << " s shows no colour of the palette";
        continue;
      }
      const int k = shown < 0 ? index
                              : shown + (index - shown % ChangingColours::kColours + ChangingColours::kColours) %
                                            ChangingColours::kColours;
      ASSERT_LT(size_t(k), changes.size()) << "picture " << i << " shows a colour not yet shown";
      if (shown >= 0 && k != shown) offsets.push_back(changes[size_t(k)] - times[i]);
      shown = k;
      last = times[i];
    }
    ASSERT_GE(shown, 0) << "no picture shows the window";
    ASSERT_FALSE(offsets.empty()) << "no colour change recorded";
    std::sort(offsets.begin(), offsets.end());
    const double at = last + offsets[offsets.size() / 2];
    // The last picture's colour was on the screen at its time (a few tenths
    // of a second either way: the capture's clock and the screen's).
    const double from = changes[size_t(shown)];
    const double to = size_t(shown) + 1 < changes.size() ? changes[size_t(shown) + 1] : 1e18;
    EXPECT_GE(at, from - 0.35) << "the last picture at " << last << " s shows colour " << shown;
    EXPECT_LT(at, to + 0.35) << "the last picture at " << last << " s shows colour " << shown;
  }
  // Starts the program with args as a second process beside the first.
  pid_t StartAnother(const std::vector<std::string>& args) { return StartProgram(args); }
  // Runs the program to its end: what it printed, and its exit status.
  std::string RunToEnd(const std::string& args, int* status) {
    return ReadCommand("timeout 120 '" + ProgramPath() + "' " + args + " 2>&1", status);
  }
  unsigned long WaitForWindow(double limit, int* x, int* y) { return WaitForProgramWindow(first, limit, x, y); }

  std::string home, file;
  pid_t first = -1;
};

TEST_F(ProgramRecordingTest, RecordThenStopFromALaterStart) {
  StartFirst({"-record"});
  ASSERT_TRUE(WaitForFile(60)) << "the recording did not start";
  RecordFor(3.0);
  double seconds = 0;
  EXPECT_EQ(Later("-stop", &seconds), 0);
  // The later start hands its command line over and ends (generous bound).
  EXPECT_LT(seconds, 20.0);
  EXPECT_EQ(Later("-exit"), 0);
  ASSERT_EQ(WaitFirst(60), 0);

  EXPECT_EQ(Probe("v:0", "stream=codec_name"), "h264");
  EXPECT_EQ(Probe("a:0", "stream=codec_name"), "aac");
  // 3 s of pictures, and those of the time the later start took to hand
  // "-stop" over (a loaded machine starts processes slowly).
  const int frames = atoi(Probe("v:0", "stream=nb_read_frames").c_str());
  EXPECT_GE(frames, 90 - 3);
  EXPECT_LE(frames, 90 + 3 + int(30 * seconds));
  const double video = atof(Probe("v:0", "stream=duration").c_str());
  const double sound = atof(Probe("a:0", "stream=duration").c_str());
  // Sound lasts what the pictures last, within one picture (and one sound
  // frame of 1024 samples).
  EXPECT_NEAR(sound, video, 1.0 / 30 + 1024.0 / 48000);
  EXPECT_NEAR(SoundPeakFrequency(), 440.0, 2.0);
  // The tone goes on to the end of the recording.
  EXPECT_NEAR(SoundPeakFrequency(true), 440.0, 2.0);
  EXPECT_EQ(Setting("AutoNumber"), "2");
  EXPECT_EQ(Setting("RecordingStarted"), "0");
  // The file is not writable by others.
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0022, 0u);
}

TEST_F(ProgramRecordingTest, PauseLeavesItsTimeOutOfTheRecording) {
  StartFirst({"-record"});
  ASSERT_TRUE(WaitForFile(60)) << "the recording did not start: "
                               << ReadCommand("find " + home + " -type f; cat " + home + "/.config/movra/*.xml");
  RecordFor(2.0);
  double pausing = 0, stopping = 0;
  EXPECT_EQ(Later("-pause", &pausing), 0);
  RecordFor(2.0);
  EXPECT_EQ(Later("-record"), 0);
  RecordFor(2.0);
  EXPECT_EQ(Later("-stop", &stopping), 0);
  EXPECT_EQ(Later("-exit"), 0);
  ASSERT_EQ(WaitFirst(60), 0);
  // 4 s, and at most the time the later starts took to hand "-pause" and
  // "-stop" over, during which the recording went on.
  const double video = atof(Probe("v:0", "stream=duration").c_str());
  EXPECT_GE(video, 4.0 - 0.2);
  EXPECT_LE(video, 4.0 + 0.2 + pausing + stopping);
}

TEST_F(ProgramRecordingTest, MaximumRecordingTimeStopsOrStartsTheNextFile) {
  ASSERT_TRUE(LUserSettingSetString("Settings", "MaxTimeMilliSeconds", "2000"));
  const std::string second = home + "/Videos/Movra/Untitled 2.mp4";
  // "StopReachMaxTime" 0: the file ends and the next one starts at once.
  ASSERT_TRUE(LUserSettingSetString("Settings", "StopReachMaxTime", "0"));
  StartFirst({"-record"});
  ASSERT_TRUE(WaitForFile(60, second)) << "no second file";
  EXPECT_EQ(Later("-stop"), 0);
  // Any other value: the recording stops by itself.
  ASSERT_TRUE(LUserSettingSetString("Settings", "StopReachMaxTime", "1"));
  EXPECT_EQ(Later("-record"), 0);
  ASSERT_TRUE(WaitForFile(60, home + "/Videos/Movra/Untitled 3.mp4")) << "no third file";
  EXPECT_TRUE(WaitForSetting("RecordingStarted", "0", 60));
  EXPECT_EQ(Later("-exit"), 0);
  ASSERT_EQ(WaitFirst(60), 0);
  // Each time-limited file ends just after 2 s.
  for (const std::string& path : {file, home + "/Videos/Movra/Untitled 3.mp4"}) {
    SCOPED_TRACE(path);
    EXPECT_NEAR(atof(Probe("v:0", "stream=duration", path).c_str()), 2.0, 0.2);
  }
  EXPECT_EQ(Probe("v:0", "stream=codec_name", second), "h264");
  EXPECT_EQ(Setting("AutoNumber"), "4");
}

TEST_F(ProgramRecordingTest, TerminationSignalsFinishTheRecordingThenEndTheProgram) {
  const struct {
    int signal;
    const char* name;
  } cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
  int number = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = home + "/Videos/Movra/Untitled " + std::to_string(number++) + ".mp4";
    StartFirst({"-record"});
    ASSERT_TRUE(WaitForFile(60, path)) << "the recording did not start";
    ASSERT_TRUE(WaitForSetting("RecordingStarted", "1", 30));
    // The key is set before the capture's first picture, which a loaded
    // machine delivers late: 3 s leave 1.5 s of pictures at least.
    RecordFor(3.0);
    ASSERT_EQ(kill(first, c.signal), 0);
    ASSERT_EQ(WaitFirst(60), 0);
    // As "-stop" leaves it: a finished file and the keys reset.
    EXPECT_EQ(Setting("RecordingStarted"), "0");
    EXPECT_EQ(Probe("v:0", "stream=codec_name", path), "h264");
    EXPECT_EQ(Probe("a:0", "stream=codec_name", path), "aac");
    EXPECT_GE(atof(Probe("v:0", "stream=duration", path).c_str()), 1.5);
  }
}

// The formats a recording killed mid-way is repaired in: the file is kept,
// reads without a decoding error and holds what was on disk;
// its last picture is the one of its time, and sound and pictures end
// together. A copy of the file (and its journal) taken at a random moment
// while it was written, as a power cut leaves it, repairs to what was on
// disk a second before.
TEST_F(ProgramRecordingTest, ARecordingKilledMidwayIsRepairedAtTheNextStart) {
  const struct {
    const char* format;
    bool sound;
  } cases[] = {{".mp4", true},  {".mov", true}, {".avi", true}, {".mkv", true},
               {".webm", true}, {".flv", true}, {".m2ts", true}};
  // (No ".gif": the main window's format list never offers it, and a start
  // stores the list's choice over a stored ".gif".)
  int number = 1;
  std::mt19937 random(std::random_device{}());
  for (const auto& c : cases) {
    const char* format = c.format;
    SCOPED_TRACE(format);
    // The copy's moment, between 2.2 and 3.2 s.
    const double copyAt = 2.2 + std::uniform_real_distribution<double>(0, 1)(random);
    ASSERT_TRUE(LUserSettingSetString("ScreenVideoSettings", "Format", format));
    const std::string folder = home + "/Videos/Movra/";
    file = folder + "Untitled " + std::to_string(number++) + format;
    const std::string copy = folder + "Copy " + std::to_string(number) + format;
    StartFirst({"-record"});
    ASSERT_TRUE(WaitForFile(60)) << "the recording did not start";
    ASSERT_TRUE(WaitForSetting("RecordingStarted", "1", 30));
    // Times count from the start the program reports, not from the file's
    // creation: on a loaded machine the first picture can come well after it.
    const double started = Now();
    auto colours = std::make_unique<ChangingColours>(200, 200, 320, 240);
    // The power-cut copy: the journal first (what it names was on disk
    // before it), then the file.
    RecordFor(copyAt - (Now() - started));
    const double copiedAt = Now() - started;
    const std::string journal = folder + "." + file.substr(folder.size()) + ".recovering";
    ReadCommand("cp '" + journal + "' '" + folder + "." + copy.substr(folder.size()) + ".recovering' 2>/dev/null");
    ReadCommand("cp '" + file + "' '" + copy + "'");
    RecordFor(3.5 - (Now() - started));
    ASSERT_EQ(kill(first, SIGKILL), 0);
    ASSERT_EQ(WaitFirst(60), 128 + SIGKILL);
    const std::vector<double> changes = colours->GetChanges();
    colours.reset();
    double killedEnd = 0;  // where the killed file's repaired streams end

    for (const std::string& path : {file, copy}) {
      SCOPED_TRACE(path);
      if (path == copy) {
        ASSERT_TRUE(LUserSettingSetString("Settings", "RecordingStarted", "1"));
        ASSERT_TRUE(LUserSettingSetString("Settings", "LatestRecording", path.c_str()));
      }
      int status = -1;
      if (path == file) {
        // The killed program left its run lock: the next start first asks
        // whether it crashed (which ends it here, unanswered), and only once.
        const std::string asked = RunToEnd("", &status);
        EXPECT_EQ(status, 70) << asked;
        EXPECT_NE(asked.find("Abnormal Termination Detected"), std::string::npos) << asked;
      }
      // The next start repairs the file and says so in a box (which ends it
      // here, unanswered), after it settled the keys.
      const std::string said = RunToEnd("", &status);
      EXPECT_EQ(status, 70) << said;
      EXPECT_NE(said.find("The recording was recovered up to 0:0"), std::string::npos) << said;
      EXPECT_NE(said.find(path), std::string::npos) << said;
      EXPECT_EQ(Setting("RecordingStarted"), "0");
      EXPECT_EQ(Setting("LatestRecording"), "");
      // (A transport stream lists its streams once more in its program.)
      EXPECT_EQ(Probe("v:0", "stream=codec_type", path).substr(0, 5), "video");
      if (c.sound) {
        EXPECT_EQ(Probe("a:0", "stream=codec_type", path).substr(0, 5), "audio");
      }
      if (std::string(format) == ".m2ts") {
        // The stream's clip information is written for the repaired stream.
        const std::string clpi = path.substr(0, path.size() - 5) + ".clpi";
        EXPECT_EQ(ReadCommand("head -c 8 '" + clpi + "'"), "HDMV0100");
      }
      EXPECT_EQ(ReadCommand("ffmpeg -v error -i '" + path + "' -f null - 2>&1"), "");
      const double duration =
          atof(Trim(ReadCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'")).c_str());
      const double videoEnd = StreamEnd(path, "v:0"), soundEnd = StreamEnd(path, "a:0");
      printf("%s: %.2f s recovered (%s at %.2f s), video ends at %.3f s, sound at %.3f s\n", format, duration,
             path == file ? "killed" : "copied", path == file ? 3.5 : copiedAt, videoEnd, soundEnd);
      // Sound and pictures end together, within a picture (and a sound
      // frame of 1024 samples). (Not yet a transport stream: its repair
      // keeps every whole packet, and the sound's can end a few tenths
      // apart from the pictures'.)
      if (std::string(format) != ".m2ts") {
        EXPECT_NEAR(soundEnd, videoEnd, 1.0 / 30 + 1024.0 / 48000);
      }
      ExpectLastPictureInTime(path, changes);
      // What is lost is the last second before the kill (or the copy) and
      // the pictures the encoder had not yet coded, which on a loaded
      // machine can be well over a second: the killed file keeps most of
      // its 3.5 s (about 2.3 s and more on an idle machine), and at least
      // what the earlier copy of it kept.
      if (path == file) {
        EXPECT_GE(duration, 1.0);
        killedEnd = std::min(videoEnd, soundEnd);
      } else {
        EXPECT_GT(duration, 0.0);
        EXPECT_GE(killedEnd, std::min(videoEnd, soundEnd) - 1.0 / 30);
      }
      EXPECT_NE(access((folder + "." + path.substr(folder.size()) + ".recovering").c_str(), F_OK), 0)
          << "the journal outlived the repair";
    }
  }
}

TEST_F(ProgramRecordingTest, ARecordingWithoutItsFileIsReportedAndTheKeysSettled) {
  ASSERT_TRUE(LUserSettingSetString("Settings", "RecordingStarted", "1"));
  ASSERT_TRUE(LUserSettingSetString("Settings", "LatestRecording", (home + "/gone.mp4").c_str()));
  int status = -1;
  const std::string said = RunToEnd("", &status);
  EXPECT_EQ(status, 70) << said;
  EXPECT_NE(said.find("\"File Corrupted\""), std::string::npos) << said;
  EXPECT_NE(said.find("no longer exists"), std::string::npos) << said;
  EXPECT_EQ(Setting("RecordingStarted"), "0");
  EXPECT_EQ(Setting("LatestRecording"), "");
}

TEST_F(ProgramRecordingTest, ARecordingBeyondRepairIsKeptAndOnlyOfferedToTheTrash) {
  const std::string path = home + "/Videos/Movra/Damaged.mkv";
  ASSERT_EQ(RunProgram({"mkdir", "-p", home + "/Videos/Movra"}), 0);
  {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("not a recording at all", f);
    fclose(f);
  }
  ASSERT_TRUE(LUserSettingSetString("Settings", "RecordingStarted", "1"));
  ASSERT_TRUE(LUserSettingSetString("Settings", "LatestRecording", path.c_str()));
  // The question ends the program here, unanswered: nothing is moved.
  int status = -1;
  const std::string said = RunToEnd("", &status);
  EXPECT_EQ(status, 70) << said;
  EXPECT_NE(said.find("Move it to the Trash?"), std::string::npos) << said;
  EXPECT_EQ(Setting("RecordingStarted"), "0");
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 22);
}

TEST_F(ProgramRecordingTest, TwoStartsAtOnceMakeOneInstance) {
  StartFirst({"-record"});
  pid_t second = StartAnother({"-record"});
  ASSERT_GT(second, 0);
  // A second instance that did not end is ended with the test.
  struct EndSecond {
    pid_t& pid;
    ~EndSecond() {
      if (pid <= 0) return;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } endSecond{second};
  // One of the two hands its command line over and ends.
  const double end = Now() + 60;
  int status = -1;
  pid_t ended = 0;
  while (Now() < end && ended == 0) {
    for (pid_t* pid : {&first, &second}) {
      if (*pid > 0 && waitpid(*pid, &status, WNOHANG) == *pid) {
        ended = *pid;
        *pid = -1;
        break;
      }
    }
    usleep(20000);
  }
  ASSERT_NE(ended, 0) << "both instances run";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  if (first < 0) std::swap(first, second);
  ASSERT_TRUE(WaitForFile(60)) << "nothing records";
  RecordFor(2.0);
  // "-stop" and "-exit" reach the one instance, which ends.
  EXPECT_EQ(Later("-stop"), 0);
  EXPECT_EQ(Later("-exit"), 0);
  ASSERT_EQ(WaitFirst(60), 0);
  EXPECT_EQ(Probe("v:0", "stream=codec_name"), "h264");
  struct stat st;
  EXPECT_NE(stat((home + "/Videos/Movra/Untitled 2.mp4").c_str(), &st), 0) << "a second recording";
  EXPECT_EQ(Setting("RecordingStarted"), "0");
}

TEST_F(ProgramRecordingTest, TheWindowOpensWhereItWasLeft) {
  std::vector<std::pair<int, int>> shown, stored;
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    StartFirst({});
    int x = 0, y = 0;
    ASSERT_NE(WaitForWindow(60, &x, &y), 0u) << "no window";
    shown.emplace_back(x, y);
    EXPECT_EQ(Later("-exit"), 0);
    ASSERT_EQ(WaitFirst(60), 0);
    stored.emplace_back(atoi(Setting("X", "MainWindow").c_str()), atoi(Setting("Y", "MainWindow").c_str()));
  }
  // The first start placed it by default; the later ones where it was.
  EXPECT_EQ(stored[1], stored[0]);
  EXPECT_EQ(stored[2], stored[0]);
  EXPECT_EQ(shown[1], shown[0]);
  EXPECT_EQ(shown[2], shown[0]);
}

TEST_F(ProgramRecordingTest, M2tsRecordingsKeepTheirWholeExtension) {
  ASSERT_TRUE(LUserSettingSetString("ScreenVideoSettings", "Format", ".m2ts"));
  file = home + "/Videos/Movra/Untitled 1.m2ts";
  StartFirst({"-record"});
  ASSERT_TRUE(WaitForFile(60)) << "the recording did not start";
  RecordFor(2.0);
  EXPECT_EQ(Later("-stop"), 0);
  EXPECT_EQ(Later("-exit"), 0);
  ASSERT_EQ(WaitFirst(60), 0);
  EXPECT_EQ(Trim(ReadCommand("ffprobe -v error -show_entries format=format_name -of csv=p=0 '" + file + "'")),
            "mpegts");
  // The first video stream (the transport stream lists it once more in its
  // program).
  EXPECT_EQ(Probe("v:0", "stream=codec_name").substr(0, 4), "h264");
}

TEST_F(ProgramRecordingTest, AFullDiskEndsTheRecordingWithAMessageAndSettlesTheKeys) {
  const std::string disk = home + "/small-disk";
  ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
  int status = -1;
  ReadCommand("mount -t tmpfs -o size=300k tmpfs '" + disk + "' 2>&1", &status);
  if (status != 0) GTEST_SKIP() << "no tmpfs can be mounted here";
  struct Unmount {
    std::string path;
    ~Unmount() { ReadCommand("umount '" + path + "'"); }
  } unmount{disk};
  ASSERT_TRUE(LUserSettingSetString("FindPlay", "DefaultRecordFolder", disk.c_str()));
  // The recording fills the disk and stops; the box that says why ends the
  // program here, unanswered, after the keys were reset.
  const std::string said = RunToEnd("-record", &status);
  EXPECT_EQ(status, 70) << said;
  EXPECT_NE(said.find("The recording stopped"), std::string::npos) << said;
  EXPECT_EQ(Setting("RecordingStarted"), "0");
  // The window is told, not only the terminal: the file is there (what it
  // holds is the writer's matter).
  struct stat st;
  EXPECT_EQ(stat((disk + "/Untitled 1.mp4").c_str(), &st), 0);
}

TEST_F(ProgramRecordingTest, APowerOffFinishesTheRecordingThenEndsTheProgram) {
  // A login manager of the test's own, on a private bus.
  pid_t busPid = 0;
  const std::string bus = StartPrivateBus(&busPid);
  ASSERT_FALSE(bus.empty());
  struct Services {
    std::vector<pid_t> pids;
    ~Services() {
      for (pid_t pid : pids) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
      unsetenv("MOVRA_LOGIND_BUS_ADDRESS");
    }
  } services;
  setenv("MOVRA_LOGIND_BUS_ADDRESS", bus.c_str(), 1);
  const pid_t mock = fork();
  if (mock == 0) {
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    if (!freopen("/dev/null", "w", stdout)) _exit(127);
    execl("/usr/bin/python3", "python3", "-m", "dbusmock", "--session", "--template", "logind", nullptr);
    _exit(127);
  }
  services.pids.push_back(mock);
  const std::string tool =
      "/usr/bin/python3 '" + std::string(getenv("MOVRA_SOURCE_DIR")) + "/core/os/testdata/bus_tool.py' '" + bus + "' ";
  auto inhibitors = [&] { return ReadCommand(tool + "inhibitors 2>/dev/null"); };
  StartFirst({"-record"});
  ASSERT_TRUE(WaitForFile(60)) << "the recording did not start";
  ASSERT_TRUE(WaitForSetting("RecordingStarted", "1", 30));
  // The program holds the power-off back until it has finished its file.
  const double end = Now() + 30;
  while (Now() < end && inhibitors().find("shutdown delay Movra") == std::string::npos) usleep(100000);
  ASSERT_NE(inhibitors().find("shutdown delay Movra"), std::string::npos) << inhibitors();
  RecordFor(2.0);
  int status = -1;
  ReadCommand(tool + "shutdown true", &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(WaitFirst(60), 0);
  EXPECT_EQ(Setting("RecordingStarted"), "0");
  EXPECT_EQ(Probe("v:0", "stream=codec_name"), "h264");
  EXPECT_GE(atof(Probe("v:0", "stream=duration").c_str()), 1.5);
  services.pids.push_back(busPid);
}

TEST_F(ProgramRecordingTest, RestoringTheWindowStopsTheRecording) {
  StartFirst({"-record"});
  ASSERT_TRUE(WaitForFile(60)) << "the recording did not start";
  ASSERT_TRUE(WaitForSetting("RecordingStarted", "1", 30));
  // The window covers the recorded area: the recording iconified it.
  std::string id;
  const double end = Now() + 30;
  while (Now() < end && id.empty()) {
    const std::string ids =
        ReadCommand("xdotool search --pid " + std::to_string(first) + " --name '^Movra by KOV Software$'");
    for (size_t at = 0, next; at < ids.size(); at = next + 1) {
      next = ids.find('\n', at);
      if (next == std::string::npos) next = ids.size();
      const std::string one = ids.substr(at, next - at);
      if (!one.empty() && ReadCommand("xprop -id " + one + " WM_STATE").find("Iconic") != std::string::npos) id = one;
    }
    usleep(100000);
  }
  ASSERT_FALSE(id.empty()) << "the window was not iconified";
  RecordFor(2.0);
  // The user brings it back: that stops the recording; the program runs on.
  ASSERT_EQ(RunProgram({"xdotool", "windowactivate", id}), 0);
  EXPECT_TRUE(WaitForSetting("RecordingStarted", "0", 30));
  // Probed once the program logged it finished.
  ASSERT_TRUE(WaitFor(60, [&] { return IsRecordingLogged(home, file); })) << "the recording was not logged";
  EXPECT_EQ(Probe("v:0", "stream=codec_name"), "h264");
  EXPECT_EQ(Later("-exit"), 0);
  ASSERT_EQ(WaitFirst(60), 0);
}

// A browser's redirect through the program's URL scheme starts the program
// with the URL as its one argument: that start hands it to the running
// instance, which gives it to the redirect waiters, never to the option
// parser.
TEST_F(ProgramRecordingTest, AUrlSchemeStartReachesTheRedirectDispatch) {
  const std::string log = home + "/first.log";
  first = fork();
  if (first == 0) {
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || dup2(fd, 2) < 0) _exit(126);
    std::string program = ProgramPath();
    char* argv[] = {program.data(), nullptr};
    execv(argv[0], argv);
    _exit(127);
  }
  ASSERT_GT(first, 0);
  int x = 0, y = 0;
  ASSERT_NE(WaitForWindow(60, &x, &y), 0ul) << ReadFile(log);
  EXPECT_EQ(Later("kov.movra:googleauth?code=x"), 0);
  const double end = Now() + 30;
  while (Now() < end && ReadFile(log).find("movra: redirect to \"googleauth\"") == std::string::npos) usleep(20000);
  const std::string text = ReadFile(log);
  EXPECT_NE(text.find("movra: redirect to \"googleauth\""), std::string::npos) << text;
  // The code of the redirect is not written out.
  EXPECT_EQ(text.find("code=x"), std::string::npos) << text;
  EXPECT_EQ(text.find("Unknown Command"), std::string::npos) << text;
  EXPECT_EQ(Later("-exit"), 0);
  ASSERT_EQ(WaitFirst(60), 0);
}

}  // namespace
