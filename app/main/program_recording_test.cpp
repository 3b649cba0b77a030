// The program itself records: a first start with -record, later starts
// that hand -pause, -record, -stop and -exit over the command socket, and
// the file it writes, read back with ffprobe and ffmpeg. The screen of the
// test X server is recorded in a small rectangle (a full 1920 x 1080 screen
// is more than two sanitized cores encode at 30 frames per second) with the
// sound server's 440 Hz sine input.
// test-labels: x11 pulse ffmpeg
// test-shards: 2
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/main/main_window_test_support.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "media/encode/recording_test_support.h"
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
  // Waits until the file holds more than its header: the capture has
  // begun by then (the file itself is made before the first picture, and a
  // loaded machine may take a while from one to the other).
  bool WaitForData(double limit) {
    const double end = Now() + limit;
    struct stat st;
    while (Now() < end) {
      if (stat(file.c_str(), &st) == 0 && st.st_size > 1024) return true;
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
    return PeakFrequency(s, lastSecond ? samples - 48000 : samples / 2 - 24000, 48000);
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
  const double command = Now();
  StartFirst({"-record"});
  ASSERT_TRUE(WaitForFile(60)) << "the recording did not start";
  // The recording begins with the command, its file once the encoder runs,
  // and the file's first data after that.
  const double made = Now();
  const double starting = made - command;
  ASSERT_TRUE(WaitForData(60)) << "nothing was recorded";
  const double begun = Now() - made;
  RecordFor(3.0);
  double seconds = 0;
  EXPECT_EQ(Later("-stop", &seconds), 0);
  // The later start hands its command line over and ends (generous bound).
  EXPECT_LT(seconds, 20.0);
  EXPECT_EQ(Later("-exit"), 0);
  ASSERT_EQ(WaitFirst(60), 0);

  EXPECT_EQ(Probe("v:0", "stream=codec_name"), "h264");
  EXPECT_EQ(Probe("a:0", "stream=codec_name"), "aac");
  // 3 s of pictures at least (the capture had begun when the 3 s did), and
  // at most those and the ones of the program's start before its file was
  // there, of the time from the file to its first data and of the time the
  // later start took to hand "-stop" over (a loaded machine starts processes
  // slowly).
  const int frames = atoi(Probe("v:0", "stream=nb_read_frames").c_str());
  EXPECT_GE(frames, 90 - 3);
  EXPECT_LE(frames, 90 + 3 + int(30 * (seconds + starting + begun)));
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

// "movra -record" begins its recording before the program makes any window
// of its own (the toolkit's first ones come with its start): a window of the
// test over the recorded area changes its colour the moment the X server
// tells of the program's first window, and the recording's first picture
// still shows the colour from before.
TEST_F(ProgramRecordingTest, ARecordingAtStartBeginsBeforeTheProgramMakesAWindow) {
  constexpr unsigned long kBefore = 0x2050E0, kAfter = 0xE09020;
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  struct Close {
    Display* display;
    ~Close() { XCloseDisplay(display); }
  } close{display};
  // Over the recorded area (200, 200)-(520, 440) of the presets.
  XSetWindowAttributes attributes = {};
  attributes.override_redirect = True;
  attributes.background_pixel = kBefore;  // the test server is TrueColor 24-bit
  const Window marker = XCreateWindow(display, DefaultRootWindow(display), 200, 200, 320, 240, 0, CopyFromParent,
                                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  ASSERT_TRUE(LTestMapRaisedAndWait(display, marker));
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  while (XPending(display)) {
    XEvent event;
    XNextEvent(display, &event);
  }
  StartFirst({"-record"});
  // The first window another client makes: the program's.
  bool made = false;
  for (const double end = Now() + 60; !made && Now() < end;) {
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    if (!XPending(display)) (void)poll(&fd, 1, 100);
    while (XPending(display) && !made) {
      XEvent event;
      XNextEvent(display, &event);
      made = event.type == CreateNotify && event.xcreatewindow.window != marker;
    }
  }
  ASSERT_TRUE(made) << "the program made no window";
  XSetWindowBackground(display, marker, kAfter);
  XClearWindow(display, marker);
  XRaiseWindow(display, marker);
  XSync(display, False);
  ASSERT_TRUE(WaitForFile(60)) << "the recording did not start";
  RecordFor(2.0);
  EXPECT_EQ(Later("-stop"), 0);
  EXPECT_EQ(Later("-exit"), 0);
  ASSERT_EQ(WaitFirst(60), 0);
  // The colour at the middle of the first and of the last picture.
  const auto middle = [&](const char* which) {
    const std::string rgb = ReadCommand("ffmpeg -v error " + std::string(which) + " -i '" + file +
                                        "' -vf crop=2:2:159:119 -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
    return rgb.size() >= 3 ? (unsigned long)(uint8_t(rgb[0])) << 16 | (unsigned long)(uint8_t(rgb[1])) << 8 |
                                 uint8_t(rgb[2])
                           : 0ul;
  };
  const auto near = [](unsigned long a, unsigned long b) {
    for (int shift : {16, 8, 0})
      if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 40) return false;
    return true;
  };
  const unsigned long before = middle(""), after = middle("-sseof -0.3");
  EXPECT_TRUE(near(before, kBefore)) << std::hex << before;
  EXPECT_TRUE(near(after, kAfter)) << std::hex << after;
}

TEST_F(ProgramRecordingTest, PauseLeavesItsTimeOutOfTheRecording) {
  const double command = Now();
  StartFirst({"-record"});
  ASSERT_TRUE(WaitForFile(60)) << "the recording did not start: "
                               << ReadCommand("find " + home + " -type f; cat " + home + "/.config/movra/*.xml");
  // The recording begins with the command, its file once the encoder runs,
  // and the file's first data after that.
  const double made = Now();
  const double starting = made - command;
  ASSERT_TRUE(WaitForData(60)) << "nothing was recorded";
  const double begun = Now() - made;
  RecordFor(2.0);
  double pausing = 0, resuming = 0, stopping = 0;
  EXPECT_EQ(Later("-pause", &pausing), 0);
  RecordFor(2.0);
  EXPECT_EQ(Later("-record", &resuming), 0);
  RecordFor(2.0);
  EXPECT_EQ(Later("-stop", &stopping), 0);
  EXPECT_EQ(Later("-exit"), 0);
  ASSERT_EQ(WaitFirst(60), 0);
  // 4 s, and at most the times during which the recording may have gone on
  // besides: the program's start before its file was there, from the file to
  // its first data, and while the later starts handed "-pause", "-record" and
  // "-stop" over.
  const double video = atof(Probe("v:0", "stream=duration").c_str());
  EXPECT_GE(video, 4.0 - 0.2);
  EXPECT_LE(video, 4.0 + 0.2 + starting + begun + pausing + resuming + stopping);
}

TEST_F(ProgramRecordingTest, MaximumRecordingTimeStopsOrStartsTheNextFile) {
  ASSERT_TRUE(LUserSettingSetString("Settings", "MaxTimeMilliSeconds", "2000"));
  const std::string second = home + "/Videos/Movra/Untitled 2.mp4";
  // "StopReachMaxTime" 0: the file ends and the next one starts at once.
  ASSERT_TRUE(LUserSettingSetString("Settings", "StopReachMaxTime", "0"));
  StartFirst({"-record"});
  ASSERT_TRUE(WaitForFile(60, second)) << "no second file";
  // Any other value: the recording stops by itself. Set before the
  // "-stop": a later start on a loaded machine can take longer than the
  // second file's 2 s, which would then chain on to a third.
  ASSERT_TRUE(LUserSettingSetString("Settings", "StopReachMaxTime", "1"));
  EXPECT_EQ(Later("-stop"), 0);
  EXPECT_TRUE(WaitForSetting("RecordingStarted", "0", 60));
  EXPECT_EQ(Later("-record"), 0);
  ASSERT_TRUE(WaitForFile(60, home + "/Videos/Movra/Untitled 3.mp4")) << "no third file";
  EXPECT_TRUE(WaitForSetting("RecordingStarted", "0", 60));
  EXPECT_EQ(Later("-exit"), 0);
  ASSERT_EQ(WaitFirst(60), 0);
  // Each time-limited file ends just after 2 s (the window's stop comes a
  // little later on a loaded machine: 2.23 s has been seen).
  for (const std::string& path : {file, home + "/Videos/Movra/Untitled 3.mp4"}) {
    SCOPED_TRACE(path);
    const double duration = atof(Probe("v:0", "stream=duration", path).c_str());
    EXPECT_GE(duration, 1.8);
    EXPECT_LE(duration, 2.5);
  }
  EXPECT_EQ(Probe("v:0", "stream=codec_name", second), "h264");
  EXPECT_EQ(Setting("AutoNumber"), "4");
}

// A log-out leaves a program little time: a termination signal finishes the
// file (the encoder's last pictures, the container's index) and the program
// ends soon after, without waiting for a picture after the signal nor taking
// its window and libraries down piece by piece. The bound is generous, for
// the sanitized build on a loaded machine (which has taken 1.5 s); the
// optimised build ends in about a third of a second, measured by
// bench/signal_stop_bench. The end of the file is read back.
TEST_F(ProgramRecordingTest, TerminationSignalsFinishTheRecordingThenEndTheProgram) {
  constexpr double kEndSeconds = 3.0;
  const struct {
    int signal;
    const char* name;
    const char* extension;
    const char* videoCodec;
    const char* soundCodec;
  } cases[] = {{SIGTERM, "SIGTERM", ".mp4", "h264", "aac"},
               {SIGINT, "SIGINT", ".mkv", "h264", "aac"},
               {SIGHUP, "SIGHUP", ".mp4", "h264", "aac"}};
  int number = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.extension);
    ASSERT_TRUE(LUserSettingSetString("ScreenVideoSettings", "Format", c.extension));
    file = home + "/Videos/Movra/Untitled " + std::to_string(number++) + c.extension;
    StartFirst({"-record"});
    ASSERT_TRUE(WaitForFile(60)) << "the recording did not start";
    ASSERT_TRUE(WaitForSetting("RecordingStarted", "1", 30));
    // The key is set before the capture's first picture, which a loaded
    // machine delivers late: 3 s leave 1.5 s of pictures at least.
    ASSERT_TRUE(WaitForData(60)) << "nothing was recorded";
    const double data = Now();
    RecordFor(3.0);
    const double sent = Now();
    ASSERT_EQ(kill(first, c.signal), 0);
    ASSERT_EQ(WaitFirst(60), 0);
    const double ending = Now() - sent;
    printf("%s: the program ended %.3f s after the signal\n", c.name, ending);
    EXPECT_LE(ending, kEndSeconds);
    // As "-stop" leaves it: a finished file, logged, and the keys reset.
    EXPECT_EQ(Setting("RecordingStarted"), "0");
    EXPECT_TRUE(IsRecordingLogged(home, file)) << "not in recordings.log";
    EXPECT_EQ(Probe("v:0", "stream=codec_name"), c.videoCodec);
    EXPECT_EQ(Probe("a:0", "stream=codec_name"), c.soundCodec);
    // Whole to the signal: the file lasts at least from its first data to
    // the signal (its pictures from the capture's start are before that).
    const std::string probe = "ffprobe -v error -show_entries format=duration -of default=noprint_wrappers=1:nokey=1 '";
    const double length = atof(ReadCommand(probe + file + "'").c_str());
    EXPECT_GE(length, sent - data - 0.2);
    // Its last second decodes without an error, pictures and the tone.
    const std::string lastSecond = "ffmpeg -nostdin -v error -sseof -1 -i '" + file + "' -map 0:v:0 -f framecrc - ";
    EXPECT_EQ(ReadCommand(lastSecond + "2>&1 >/dev/null"), "") << "the decoder's complaints about the last second";
    EXPECT_GE(atoi(ReadCommand(lastSecond + "2>/dev/null | grep -vc '^#'").c_str()), 10)
        << "pictures in the last second";
    EXPECT_NEAR(SoundPeakFrequency(true), 440, 2);
  }
}

// A termination signal in the recording's first second finishes it as
// later: the warning about very short recordings is for a user who
// stopped one, and on the way out nobody is there to answer it (the
// program waited for the box and ignored further signals).
TEST_F(ProgramRecordingTest, ATerminationSignalInTheFirstSecondAsksNothing) {
  ASSERT_TRUE(LUserSettingSetString("Settings", "WarnShortMovie", "0"));  // a first user's: warned
  StartFirst({"-record"});
  ASSERT_TRUE(WaitForData(60)) << "the capture did not begin";
  ASSERT_EQ(kill(first, SIGTERM), 0);
  ASSERT_EQ(WaitFirst(60), 0);
  EXPECT_EQ(Setting("RecordingStarted"), "0");
  EXPECT_EQ(Setting("WarnShortMovie"), "0") << "the warning was answered for the user";
  EXPECT_EQ(Probe("v:0", "stream=codec_name"), "h264");
}

// A termination signal in the instant the recording's file appears, before
// or as its first pictures are written: the pictures captured until then
// (the capture starts ahead of the file) are written and the file finished,
// readable and listed like any other recording, never left as a header
// without pictures. The signal follows the file's appearance by a few
// small delays, so that it lands before, during and after the first write.
TEST_F(ProgramRecordingTest, ATerminationSignalAsTheFileAppearsKeepsWhatWasCaptured) {
  const double delays[] = {0.0, 0.0, 0.005, 0.02, 0.05, 0.15};
  int number = 1;
  for (const double delay : delays) {
    SCOPED_TRACE("signal " + std::to_string(delay) + " s after the file appeared");
    const std::string path = home + "/Videos/Movra/Untitled " + std::to_string(number++) + ".mp4";
    StartFirst({"-record"});
    const double end = Now() + 60;
    struct stat st;
    while (stat(path.c_str(), &st) != 0 && Now() < end) usleep(500);
    ASSERT_EQ(stat(path.c_str(), &st), 0) << "the recording did not start";
    const double at = Now() + delay;
    while (Now() < at) usleep(200);
    ASSERT_EQ(kill(first, SIGTERM), 0);
    ASSERT_EQ(WaitFirst(60), 0);
    EXPECT_EQ(Setting("RecordingStarted"), "0");
    ASSERT_EQ(stat(path.c_str(), &st), 0) << "a picture was captured, yet the file is gone";
    EXPECT_EQ(Probe("v:0", "stream=codec_name", path), "h264") << st.st_size << " bytes";
    EXPECT_GE(atoi(Probe("v:0", "stream=nb_read_frames", path).c_str()), 1);
    EXPECT_TRUE(IsRecordingLogged(home, path)) << "not in recordings.log";
  }
}

// (A recording killed mid-way, and a power-cut copy of it: see
// program_killed_recording_test.cpp.)

TEST_F(ProgramRecordingTest, ARecordingWithoutItsFileIsReportedAndTheKeysSettled) {
  ASSERT_TRUE(LUserSettingSetString("Settings", "RecordingStarted", "1"));
  ASSERT_TRUE(LUserSettingSetString("Settings", "LatestRecording", (home + "/gone.mp4").c_str()));
  int status = -1;
  const std::string said = RunToEnd("", &status);
  EXPECT_EQ(status, 70) << said;
  // Kept for a later start (its disk may be away), with a way to give it
  // up.
  EXPECT_NE(said.find("\"Recording Not Repaired Yet\""), std::string::npos) << said;
  EXPECT_NE(said.find("Its file is not in its folder now"), std::string::npos) << said;
  EXPECT_NE(said.find("Give Up forgets this recording"), std::string::npos) << said;
  EXPECT_EQ(Setting("RecordingStarted"), "0");
  EXPECT_EQ(Setting("LatestRecording"), "");
  EXPECT_EQ(Setting("Path", "RecordingRepairs/1"), home + "/gone.mp4");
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

// "Stop recording when Movra is opened again": a start of the program
// without arguments during a screen recording ends the recording when the
// option is on (with the window shrunk into the floating controls, or held
// back since the recording began with the program), and leaves it running
// when the option is off.
TEST_F(ProgramRecordingTest, OpeningTheProgramAgainStopsTheRecordingWhenAsked) {
  struct Case {
    const char* quickStop;
    const char* floatingControls;
    bool stops;
  };
  for (const Case c : {Case{"1", "1", true}, Case{"1", "0", true}, Case{"0", "1", false}}) {
    SCOPED_TRACE(std::string("QuickStopTray ") + c.quickStop + ", ShowFloatingControl " + c.floatingControls);
    ASSERT_TRUE(LUserSettingSetString("Settings", "QuickStopTray", c.quickStop));
    ASSERT_TRUE(LUserSettingSetString("Settings", "ShowFloatingControl", c.floatingControls));
    ASSERT_TRUE(LUserSettingSetString("Settings", "MinimizeOnScreenCapture", "1"));
    // Each recording takes the next number.
    const std::string number = Setting("AutoNumber");
    file = home + "/Videos/Movra/Untitled " + (number.empty() ? "1" : number) + ".mp4";
    StartFirst({"-record"});
    ASSERT_TRUE(WaitForData(60)) << "nothing was recorded";
    ASSERT_TRUE(WaitForSetting("RecordingStarted", "1", 30));
    RecordFor(1.0);
    EXPECT_EQ(movra_testing::RunProgram({ProgramPath()}), 0);
    if (c.stops) {
      EXPECT_TRUE(WaitForSetting("RecordingStarted", "0", 60)) << "the recording goes on";
    } else {
      // The start has handed its command line over and ended: the
      // recording is still running a while later.
      RecordFor(2.0);
      EXPECT_EQ(Setting("RecordingStarted"), "1");
      EXPECT_EQ(Later("-stop"), 0);
      EXPECT_TRUE(WaitForSetting("RecordingStarted", "0", 60));
    }
    EXPECT_EQ(Later("-exit"), 0);
    ASSERT_EQ(WaitFirst(60), 0);
    EXPECT_EQ(Probe("v:0", "stream=codec_name"), "h264");
  }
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

// (A disk that fills during a recording: see program_full_disk_test.cpp.)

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
  // Floating controls would show the window as the bar instead.
  ASSERT_TRUE(LUserSettingSetString("Settings", "ShowFloatingControl", "0"));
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
