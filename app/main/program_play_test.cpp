// The program plays a video file as a user starts it: "movra -play clip.mp4"
// opens the player titled with the file, its 440 Hz tone reaches the null
// sink's monitor, Space pauses (the sink goes quiet), the start and end keys
// show the clip's first (red) and last (blue) pictures, Option+Return goes
// full screen and Escape comes back, a second Escape closes the player, and
// a termination request ends the program cleanly. "movra -play song.mid"
// plays a MIDI file's synthesised sound.
// test-labels: x11 pulse ffmpeg
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/main/main_window_test_support.h"
#include "codecs/audio/testdata/smf_bytes.h"
#include "core/testing/planted_outputs.h"
#include "core/testing/test_support.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

std::string Trim(std::string s) {
  s.erase(s.find_last_not_of("\n ") + 1);
  return s;
}

class ProgramPlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = PrepareTestHome("movra-play");
    setenv("MOVRA_MESSAGE_BOXES", "fail", 1);
    StoreRecordingPresets();
    clip = home + "/clip.mp4";
    // 8 s: red for 4 s, then blue; a 440 Hz tone throughout.
    int status = 0;
    const std::string out = ReadCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i color=c=red:s=320x240:r=25:d=4 -f lavfi -i "
        "color=c=blue:s=320x240:r=25:d=4 -f lavfi -i sine=f=440:sample_rate=48000:d=8 -filter_complex "
        "'[0][1]concat=n=2:v=1:a=0[v]' -map '[v]' -map 2 -c:v libx264 -pix_fmt yuv420p -g 25 -c:a aac '" +
            clip + "' 2>&1",
        &status);
    ASSERT_EQ(status, 0) << out;
    sink = "movra_play_" + std::to_string(getpid());
    module = Trim(ReadCommand("pactl load-module module-null-sink sink_name=" + sink + " 2>/dev/null"));
    ASSERT_FALSE(module.empty()) << "no sound server";
    setenv("PULSE_SINK", sink.c_str(), 1);
  }
  void TearDown() override {
    KillProgram(pid);
    unsetenv("PULSE_SINK");
    if (!module.empty()) ReadCommand("pactl unload-module " + module);
  }

  // The visible player window of the program (empty while there is none):
  // the program's window titled with the clip, both at once (xdotool takes
  // either by default, and the main window is the program's too).
  std::string PlayerWindow() {
    std::string id = Trim(ReadCommand("xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
                                      " --name '^" + clip + "$' 2>/dev/null"));
    // While the toolkit replaces a native window both may be listed.
    const size_t line = id.rfind('\n');
    if (line != std::string::npos) id = id.substr(line + 1);
    return !id.empty() && id.find_first_not_of("0123456789") == std::string::npos ? id : "";
  }
  // Every window titled like the player, with its process, its map state
  // and the window manager's state, and the program's threads: what a
  // failure to close shows.
  std::string WindowsNamedLikeThePlayer() {
    std::string out = "program " + std::to_string(pid) + " threads:\n" +
                      ReadCommand("cat /proc/" + std::to_string(pid) + "/task/*/comm 2>&1 | sort | uniq -c");
    out += "visible player window: '" + PlayerWindow() + "'\n";
    // The whole tree: a search by name gives up when another test's window
    // goes away while it looks.
    out += ReadCommand("xwininfo -root -tree 2>&1 | grep -F '" + clip + "'");
    const std::string ids = ReadCommand("xdotool search --name '^" + clip + "$' 2>/dev/null");
    size_t start = 0;
    while (start < ids.size()) {
      size_t end = ids.find('\n', start);
      if (end == std::string::npos) end = ids.size();
      const std::string window = ids.substr(start, end - start);
      start = end + 1;
      if (window.empty()) continue;
      out += "window " + window + ":\n" +
             ReadCommand("xprop -id " + window + " _NET_WM_PID WM_STATE _NET_WM_STATE 2>&1; xwininfo -id " + window +
                         " 2>&1 | grep -E 'Map State|geometry'");
    }
    return out;
  }
  // The player window once it and its geometry stayed the same for half a
  // second (the toolkit may replace a window's native window while the
  // window manager places it).
  std::string SteadyPlayerWindow() {
    std::string last, id;
    int steady = 0;
    WaitFor(60, [&] {
      id = PlayerWindow();
      const std::string now = id.empty() ? "" : id + ReadCommand("xdotool getwindowgeometry " + id);
      steady = !id.empty() && now == last ? steady + 1 : 0;
      last = now;
      if (steady < 5) usleep(100000);
      return steady >= 5;
    });
    return steady >= 5 ? id : "";
  }
  void Key(std::string& id, const std::string& key) {
    id = SteadyPlayerWindow();
    ASSERT_FALSE(id.empty()) << "no player window";
    ASSERT_EQ(RunProgram({"xdotool", "windowactivate", "--sync", id}), 0);
    std::string focus;
    ASSERT_TRUE(WaitFor(30, [&] { return (focus = Trim(ReadCommand("xdotool getwindowfocus 2>/dev/null"))) == id; }))
        << "focus " << focus << " (" << Trim(ReadCommand("xdotool getwindowname " + focus)) << "), not " << id;
    ASSERT_EQ(RunProgram({"xdotool", "key", "--clearmodifiers", key}), 0);
  }
  // One second of the sink's monitor: the strength of 440 Hz and the
  // overall level (RMS of 16-bit samples).
  void Listen(double* tone, double* rms) {
    const std::string pcm = ReadCommand("timeout 1.5 parec -d " + sink +
                                        ".monitor --raw --format=s16le --rate=48000 --channels=1 2>/dev/null");
    const size_t n = pcm.size() / 2;
    const int16_t* s = reinterpret_cast<const int16_t*>(pcm.data());
    *tone = 0;
    *rms = 0;
    if (n < 48000) return;
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += double(s[i]) * s[i];
    *rms = std::sqrt(sum / double(n));
    // Goertzel at 440 Hz over the last second, as a share of its energy.
    const double k = 2 * std::cos(2 * M_PI * 440 / 48000.0);
    double a = 0, b = 0, energy = 0;
    for (size_t i = n - 48000; i < n; ++i) {
      const double c = s[i] + k * a - b;
      b = a;
      a = c;
      energy += double(s[i]) * s[i];
    }
    const double power = a * a + b * b - k * a * b;
    *tone = energy > 0 ? power / (energy * 48000 / 2) : 0;
  }
  // The colour at the middle of the window's upper half (the video).
  QRgb VideoColour(std::string& id) {
    id = SteadyPlayerWindow();
    const std::string png = home + "/shot.png";
    if (RunProgram({"import", "-silent", "-window", id, png}) != 0) return 0;
    QImage shot(QString::fromStdString(png));
    if (shot.isNull()) return 0;
    return shot.pixel(shot.width() / 2, shot.height() / 3);
  }

  std::string home, clip, sink, module;
  pid_t pid = -1;
};

// A window's structure events as xev prints them, read as they come: a
// wait ends on the event itself, its limit from the steady clock.
class StructureEvents {
 public:
  explicit StructureEvents(const std::string& window) {
    int fds[2];
    if (pipe(fds) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      dup2(fds[1], 1);
      dup2(fds[1], 2);
      close(fds[0]);
      close(fds[1]);
      execlp("stdbuf", "stdbuf", "-oL", "xev", "-id", window.c_str(), "-event", "structure",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    m_fd = fds[0];
  }
  ~StructureEvents() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_fd >= 0) close(m_fd);
  }
  StructureEvents(const StructureEvents&) = delete;
  StructureEvents& operator=(const StructureEvents&) = delete;

  // Waits until the output holds what, at most limit seconds.
  bool WaitForLine(const std::string& what, double limit) {
    const double end = Now() + limit;
    for (;;) {
      if (Seen(what)) return true;
      const double left = end - Now();
      if (left <= 0 || m_fd < 0) return false;
      pollfd p{m_fd, POLLIN, 0};
      if (poll(&p, 1, int(left * 1000) + 1) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(m_fd, buffer, sizeof buffer);
      if (n <= 0) return Seen(what);
      m_text.append(buffer, size_t(n));
    }
  }
  const std::string& Text() const { return m_text; }

 private:
  bool Seen(const std::string& what) const { return m_text.find(what) != std::string::npos; }
  pid_t m_pid = -1;
  int m_fd = -1;
  std::string m_text;
};

bool IsRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; }
bool IsBlue(QRgb c) { return qBlue(c) > 200 && qRed(c) < 60 && qGreen(c) < 60; }

TEST_F(ProgramPlayTest, PlaysTheFileWithItsSoundPausesSeeksAndEndsCleanly) {
  pid = StartProgram({"-play", clip});
  std::string id;
  ASSERT_TRUE(WaitFor(120, [&] { return !(id = PlayerWindow()).empty(); })) << "no player window";
  // The tone reaches the sink while the clip plays.
  double tone = 0, rms = 0;
  ASSERT_TRUE(WaitFor(30,
                      [&] {
                        Listen(&tone, &rms);
                        return rms > 500 && tone > 0.5;
                      }))
      << "tone " << tone << " rms " << rms;
  // Space pauses: the sink goes quiet.
  Key(id, "space");
  EXPECT_TRUE(WaitFor(30,
                      [&] {
                        Listen(&tone, &rms);
                        return rms < 50;
                      }))
      << "rms " << rms;
  // The start key shows the first (red) picture, the end key the last (blue).
  Key(id, "ctrl+Left");
  EXPECT_TRUE(WaitFor(30, [&] { return IsRed(VideoColour(id)); })) << std::hex << VideoColour(id);
  Key(id, "ctrl+Right");
  EXPECT_TRUE(WaitFor(30, [&] { return IsBlue(VideoColour(id)); })) << std::hex << VideoColour(id);
  // Full screen and back with Escape; a second Escape closes the player.
  const std::string normal = ReadCommand("xdotool getwindowgeometry " + id);
  Key(id, "alt+Return");
  const std::string screen = Trim(ReadCommand("xdotool getdisplaygeometry"));
  auto size = [&] {
    const std::string player = PlayerWindow();
    if (player.empty()) return std::string();
    const std::string g = ReadCommand("xdotool getwindowgeometry --shell " + player);
    int w = 0, h = 0;
    if (const char* p = strstr(g.c_str(), "WIDTH=")) sscanf(p, "WIDTH=%d", &w);
    if (const char* p = strstr(g.c_str(), "HEIGHT=")) sscanf(p, "HEIGHT=%d", &h);
    return std::to_string(w) + " " + std::to_string(h);
  };
  EXPECT_TRUE(WaitFor(30, [&] { return size() == screen; })) << size() << " vs " << screen;
  Key(id, "Escape");
  EXPECT_TRUE(WaitFor(30, [&] { return size() != screen; })) << size();
  EXPECT_FALSE(PlayerWindow().empty()) << "the first Escape only leaves full screen";
  Key(id, "Escape");
  EXPECT_TRUE(WaitFor(60, [&] { return PlayerWindow().empty(); })) << WindowsNamedLikeThePlayer();
  // The program goes on without the player and ends at a termination request.
  ASSERT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the program ended with the player";
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitProgramExit(pid, 60), 0);
}

// The close button (the window manager's close request, as its title-bar
// button sends it) closes the player while it plays: the test waits for the
// window's unmap event itself, and the program and its main window stay.
TEST_F(ProgramPlayTest, TheCloseButtonClosesThePlayerWhilePlaying) {
  pid = StartProgram({"-play", clip});
  std::string id;
  ASSERT_TRUE(WaitFor(120, [&] { return !(id = PlayerWindow()).empty(); })) << "no player window";
  id = SteadyPlayerWindow();
  ASSERT_FALSE(id.empty());
  double tone = 0, rms = 0;
  ASSERT_TRUE(WaitFor(30,
                      [&] {
                        Listen(&tone, &rms);
                        return rms > 500;
                      }))
      << "not playing: rms " << rms;
  // The window's structure events, from before the request: the watcher
  // listens once it has seen the window move by a pixel.
  StructureEvents events(id);
  const std::string geometry = ReadCommand("xdotool getwindowgeometry --shell " + id);
  int x = 0, y = 0;
  if (const char* p = strstr(geometry.c_str(), "X=")) sscanf(p, "X=%d", &x);
  if (const char* p = strstr(geometry.c_str(), "Y=")) sscanf(p, "Y=%d", &y);
  bool listening = false;
  for (int move = 0; move < 30 && !listening; ++move) {
    ASSERT_EQ(RunProgram({"xdotool", "windowmove", id, std::to_string(x + (move % 2 == 0 ? 1 : 0)), std::to_string(y)}),
              0);
    listening = events.WaitForLine("ConfigureNotify", 1);
  }
  ASSERT_TRUE(listening) << "no event watcher: " << events.Text();
  const double asked = Now();
  ASSERT_EQ(RunProgram({"wmctrl", "-i", "-c", id}), 0);
  ASSERT_TRUE(events.WaitForLine("UnmapNotify", 60) || events.Text().find("DestroyNotify") != std::string::npos)
      << events.Text() << WindowsNamedLikeThePlayer();
  const double closed = Now() - asked;
  RecordProperty("close_seconds", std::to_string(closed));
  printf("player closed %.3f s after the close request\n", closed);
  EXPECT_TRUE(PlayerWindow().empty()) << WindowsNamedLikeThePlayer();
  ASSERT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the program ended with the player";
  // The program's windows are searched once the player's window is gone:
  // xdotool's search gives up when a window goes away while it looks.
  ASSERT_TRUE(events.WaitForLine("DestroyNotify", 60)) << events.Text() << WindowsNamedLikeThePlayer();
  EXPECT_FALSE(Trim(ReadCommand("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null")).empty())
      << "the main window went with the player";
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitProgramExit(pid, 60), 0);
}

// "movra -play song.mid": the MIDI file plays through the synthesiser in
// the player, with no box on the way.
TEST_F(ProgramPlayTest, PlaysAMidiFileFromTheCommandLine) {
  using namespace movra_smf_testing;
  clip = home + "/organ.mid";
  // An organ holding A4 for 80 quarters at 500000 us: 40 s.
  WriteFile(
      clip,
      MidiFile(0, {Track(Tempo(0, 500000) + Program(0, 16) + Note(0, 0, 69, 120, true) + Note(7680, 0, 69, 0, false))},
               96));
  pid = StartProgram({"-play", clip});
  std::string id;
  ASSERT_TRUE(WaitFor(120, [&] { return !(id = PlayerWindow()).empty(); })) << "no player window";
  double tone = 0, rms = 0;
  EXPECT_TRUE(WaitFor(30,
                      [&] {
                        Listen(&tone, &rms);
                        return rms > 300;
                      }))
      << "not playing: rms " << rms;
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitProgramExit(pid, 60), 0);
}

TEST_F(ProgramPlayTest, ATerminationRequestEndsTheProgramWhileThePlayerPlays) {
  pid = StartProgram({"-play", clip});
  std::string id;
  ASSERT_TRUE(WaitFor(120, [&] { return !(id = PlayerWindow()).empty(); })) << "no player window";
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitProgramExit(pid, 60), 0);
}

// "movra -play x.flac" where x.flac is a named pipe without a writer or a
// link to /dev/zero (what another user may put in a shared folder): the
// program shows the reason in its error box (a test's program prints the
// box and ends with status 70) instead of waiting on the name for ever.
TEST_F(ProgramPlayTest, APipeOrADeviceNamedToPlayShowsItsReasonAndDoesNotHang) {
  int n = 0;
  for (const PlantedInput& c : PlantedInputs()) {
    SCOPED_TRACE(c.what);
    const std::string folder = home + "/shared" + std::to_string(++n);
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    const std::string song = folder + "/x.flac";
    ASSERT_TRUE(c.plant(song));
    const std::string log = folder + ".log";
    std::string program = ProgramPath();
    pid = fork();
    if (pid == 0) {
      const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd >= 0) dup2(fd, 2);
      execl(program.c_str(), program.c_str(), "-play", song.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    const int status = WaitProgramExit(pid, 90);
    const std::string said = ReadFile(log);
    EXPECT_EQ(status, 70) << said;
    EXPECT_NE(said.find("Cannot open the file \"" + song + "\" because " + c.reason + "."), std::string::npos)
        << said;
    KillProgram(pid);
  }
}

}  // namespace
