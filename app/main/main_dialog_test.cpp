// The main window's command line: the option walk, the names given with
// "-file", the dispatch of blocks a local client sends over the command
// socket, and the commands queued while the countdown runs.
#include "app/main/main_dialog.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/main/message_box.h"
#include "app/options/app_settings.h"
#include "app/panels/output_option_panel.h"
#include "core/settings/file_store.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/shared_routines.h"
#include "gui/window/window_test_app.h"

using namespace movra_testing;

namespace {

// Records what reaches the command-line handler and the command handler.
class RecordingMainDialog : public MainDialog {
 public:
  int OnCommandLine(int argc, const char* const* argv, char* reply) override {
    std::vector<std::string> line(argv, argv + argc);
    lines.push_back(line);
    return MainDialog::OnCommandLine(argc, argv, reply);
  }
  void OnCommand(uint32_t command, uint32_t detail) override {
    commands.push_back(command);
    MainDialog::OnCommand(command, detail);
  }
  std::vector<std::vector<std::string>> lines;
  std::vector<uint32_t> commands;
};

class MainDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp();
    home = MakeFreshHome("movra-main-dialog");
    setenv("XDG_RUNTIME_DIR", MakeRunFolder("movra-main-dialog-run").c_str(), 1);
    setenv("MOVRA_SECRET_SERVICE", "0", 1);
    LSettingSetDomain(kLSettingApplicationDomain);
    ASSERT_TRUE(LUserSettingSetString("Settings", "CaptureMode", "0"));
    // An unexpected box fails the test with its text.
    LSetMessageBoxHook([](LMessageBoxRequest& request) {
      ADD_FAILURE() << "message box: " << request.title << ": " << request.text;
      return int(request.buttons.size());
    });
  }
  void TearDown() override { LSetMessageBoxHook(nullptr); }
  static std::string Setting(const char* section, const char* key) {
    char text[260];
    _LUserSettingGetString(section, key, "", text);
    return text;
  }
  int Walk(MainDialog& window, const std::vector<const char*>& args, std::string* reply) {
    std::vector<char> buffer(kLCommandLineApiReplySize);
    const int result = window.OnCommandLine(int(args.size()), args.data(), buffer.data());
    *reply = buffer.data();
    return result;
  }
  std::string home;
};

TEST_F(MainDialogTest, OptionWalk) {
  MainDialog window;
  const struct {
    std::vector<const char*> args;
    int result;
    const char* reply;
    int pending;
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {{"-format", "MP4"}, 0, "OK", 0, "ScreenVideoSettings", "Format", ".MP4"},
      {{"-format", "fast capture"}, 0, "OK", 0, "ScreenVideoSettings", "Format", "fast capture"},
      {{"-FORMAT"}, -2, "Unknown Command: -FORMAT", 0, nullptr, nullptr, nullptr},
      {{"-format", "xyz", "-record"}, -2, "Unknown Format: xyz", 1, nullptr, nullptr, nullptr},
      {{"-format"}, 0, "OK", 0, nullptr, nullptr, nullptr},
      {{"-snapshotdir", "/tmp/shots", "-RECORD"}, 0, "OK", 1, "Settings", "SnapshotSaveLocation", "/tmp/shots"},
      {{"-videodir", "/tmp/videos"}, 0, "OK", 0, "FindPlay", "DefaultRecordFolder", "/tmp/videos"},
      {{"-stop", "-pause"}, 0, "OK", 2, nullptr, nullptr, nullptr},
      {{"-record", "-bogus", "-exit"}, -2, "Unknown Command: -bogus", 7, nullptr, nullptr, nullptr},
      {{"-restart"}, 0, "OK", 3, nullptr, nullptr, nullptr},
      {{"-resume"}, 0, "OK", 1, nullptr, nullptr, nullptr},
      {{"-sound", "off"}, 0, "OK", 0, "Settings", "CaptureSound", "0"},
      {{"-sound", "maybe", "-snapshot"}, 0, "OK", 5, "Settings", "CaptureSound", "0"},
      {{"-text", "Hello", "-play"}, 0, "OK", 6, "VideoEffects", "Text", "Hello"},
      {{"-text"}, 0, "OK", 0, "VideoEffects", "Text", ""},
      {{"-schedule"}, 0, "OK", 0, "Settings", "PromptUpdateDisabled", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::string reply;
    EXPECT_EQ(Walk(window, c.args, &reply), c.result);
    EXPECT_EQ(reply, c.reply);
    // Start-up has not finished: the command waits for it.
    EXPECT_EQ(window.GetPendingCommand(), c.pending);
    if (c.section) {
      EXPECT_EQ(Setting(c.section, c.key), c.value);
    }
  }
}

TEST_F(MainDialogTest, FileNamesStayInTheRecordingFolderAndNeverOverwrite) {
  MainDialog window;
  char folder[260];
  ASSERT_TRUE(LUserSettingSetString("FindPlay", "DefaultRecordFolder", (home + "/rec").c_str()));
  const struct {
    const char* given;
    const char* stored;
  } cases[] = {
      {"../x", "x"}, {"/etc/passwd", "passwd"}, {"sub/dir/name", "name"}, {"..", ""}, {"Meeting", "Meeting"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    std::string reply;
    Walk(window, {"-file", c.given}, &reply);
    EXPECT_STREQ(window.GetCommandLineFileName(), c.stored);
  }
  char path[260];
  ASSERT_TRUE(window.PrepareOutputFile(path, ""));
  snprintf(folder, sizeof(folder), "%s/rec", home.c_str());
  EXPECT_EQ(std::string(path), std::string(folder) + "/Meeting.mp4");
  WriteFile(path, "an earlier recording");
  ASSERT_TRUE(window.PrepareOutputFile(path, ""));
  EXPECT_EQ(std::string(path), std::string(folder) + "/Meeting 2.mp4");
  EXPECT_EQ(ReadFile(std::string(folder) + "/Meeting.mp4"), "an earlier recording");
}

// A local client sends argument blocks over the command socket.
std::string SendBlocks(const std::string& socket, const std::string& program) {
  const std::string script =
      "import socket, struct, sys, time\n"
      "path = sys.argv[1]\n"
      "def block(count, args):\n"
      "    data = struct.pack('=i', count)\n"
      "    for i in range(128):\n"
      "        a = args[i].encode() if i < len(args) else b''\n"
      "        data += a + b'\\0' * (260 - len(a))\n"
      "    return data\n"
      "def send(data, parts=1):\n"
      "    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
      "    s.connect(path)\n"
      "    step = (len(data) + parts - 1) // parts\n"
      "    for i in range(0, len(data), step):\n"
      "        s.sendall(data[i:i + step]); time.sleep(0.05)\n"
      "    s.close()\n" +
      program;
  const std::string file = MakeTempFolder("movra-client") + "/client.py";
  WriteFile(file, script);
  int status = 0;
  const std::string out = ReadCommand("/usr/bin/python3 '" + file + "' '" + socket + "' 2>&1", &status);
  return status == 0 ? out : "client failed: " + out;
}

TEST_F(MainDialogTest, BlocksFromALocalClientAreDispatchedInOrder) {
  RecordingMainDialog window;
  ASSERT_TRUE(window.PrepareInstance());
  // Blocks reach only a live main window.
  window.CreateAndShow();
  char path[260];
  LPipeName(path, kLMainWindowPipeName);
  const std::string program =
      "args = ['/usr/bin/movra'] + ['-a%d' % i for i in range(1, 128)]\n"
      "send(block(128, args))\n"
      "send(block(0, ['x']))\n"
      "send(block(200, ['/usr/bin/movra', '-record']))\n"
      "send(block(2, ['/usr/bin/movra', '-b-in-three-parts']), 3)\n"
      "send(block(2, ['/usr/bin/movra', '-version']))\n"
      "send(block(3, ['/usr/bin/movra', '-c', 'last']))\n";
  EXPECT_EQ(SendBlocks(path, program), "");
  ASSERT_TRUE(LTestRunUntil([&] { return window.lines.size() >= 3; }, 20000));
  LTestRunUntil([] { return false; }, 300);
  ASSERT_EQ(window.lines.size(), 3u);
  ASSERT_EQ(window.lines[0].size(), 127u);
  for (int i = 1; i < 128; ++i) EXPECT_EQ(window.lines[0][size_t(i - 1)], "-a" + std::to_string(i));
  EXPECT_EQ(window.lines[1], (std::vector<std::string>{"-b-in-three-parts"}));
  // "-version" is answered by the command-line service itself.
  EXPECT_EQ(window.lines[2], (std::vector<std::string>{"-c", "last"}));
  window.Shutdown();
}

// The end of the program's window counts the run (the exit prompts with
// it) and releases the run lock, so the next start asks nothing; a window
// that is not the program's instance counts nothing.
TEST_F(MainDialogTest, TheInstancesEndCountsTheRunAndReleasesTheRunLock) {
  ASSERT_TRUE(LUserSettingSetString("Settings", "Thanks", "1"));  // no page to open
  LDebugRunLock& lock = LDebugGetRunLock();
  const std::string caches(lock.path);
  ReadCommand("mkdir -p '" + caches.substr(0, caches.rfind('/')) + "'");  // as the start-up leaves it
  ASSERT_NE(LDebugRunLockCheck(lock), 2);
  ASSERT_EQ(access(lock.path, F_OK), 0);
  {
    RecordingMainDialog other;
    other.CreateAndShow();
    other.Shutdown();
  }
  EXPECT_EQ(Setting("Settings", "Runs"), "");
  EXPECT_EQ(access(lock.path, F_OK), 0) << "only the instance's end releases the lock";
  RecordingMainDialog window;
  ASSERT_TRUE(window.PrepareInstance());
  window.CreateAndShow();
  window.Shutdown();
  EXPECT_EQ(Setting("Settings", "Runs"), "1");
  EXPECT_EQ(Setting("Settings", "RunsSinceLastInstall"), "1");
  EXPECT_EQ(access(lock.path, F_OK), -1);
  EXPECT_EQ(lock.fd, -1);
}

// Every command given during the count waits in the order given, a repeated
// one too (only the recordings list's are dropped), and is replayed so.
TEST_F(MainDialogTest, CommandsDuringTheCountdownAreQueuedInOrderAndReplayed) {
  RecordingMainDialog window;
  window.CreateAndShow();
  ASSERT_TRUE(window.IsWindow());
  window.StartCountdown();
  ASSERT_TRUE(window.IsCountdownBusy());
  EXPECT_TRUE(window.GetCountdown().IsVisible());
  for (uint32_t command : {104u, 104u, 1004u, 2340u, 1006u, 103u, 104u}) window.OnCommand(command, 0);
  EXPECT_EQ(window.GetQueuedCommands(), (std::vector<int>{104, 104, 103, 104}));
  window.commands.clear();
  window.EndCountdown();
  EXPECT_FALSE(window.IsCountdownBusy());
  EXPECT_TRUE(window.GetQueuedCommands().empty());
  EXPECT_EQ(window.commands, (std::vector<uint32_t>{104, 104, 103, 104}));
  window.GetCountdown().Close();
  window.Shutdown();
}

TEST_F(MainDialogTest, FreeSpaceBelowTheLimitWarns) {
  MainDialog window;
  ASSERT_TRUE(LUserSettingSetString("FindPlay", "DefaultRecordFolder", home.c_str()));
  // No volume has this much room, and every volume has more than none.
  ASSERT_TRUE(LUserSettingSetString("Settings", "WarnSpaceBelow", "2000000000"));
  EXPECT_TRUE(window.WarnSpaceBelow());
  ASSERT_TRUE(LUserSettingSetString("Settings", "WarnSpaceBelow", "0"));
  EXPECT_FALSE(window.WarnSpaceBelow());
}

}  // namespace

namespace {

// The preview's and panels' messages: what each hands on, and records that
// the receiver frees (an all-zero rectangle changes nothing).
TEST_F(MainDialogTest, PreviewAndPanelMessagesAreHandedOn) {
  MainDialog window;
  window.CreateAndShow();
  const MainDialog::PreviewMessageState& state = window.GetPreviewMessageState();
  window.OnMessage(49, 0, reinterpret_cast<intptr_t>(new int[2]{0, 0}), new LRectangle());
  EXPECT_EQ(state.displayScalePercent, -1);
  EXPECT_EQ(state.frameWidth, 0);
  LRectangle* shown = new LRectangle();
  shown->left = 10, shown->top = 5, shown->right = 10 + 481, shown->bottom = 5 + 270;
  window.OnMessage(49, 0, reinterpret_cast<intptr_t>(new int[2]{1920, 1080}), shown);
  EXPECT_EQ(state.shown.GetWidth(), 481);
  EXPECT_EQ(state.frameWidth, 1920);
  EXPECT_EQ(state.frameHeight, 1080);
  // (481 * 100 + 960) / 1920
  EXPECT_EQ(state.displayScalePercent, 25);
  window.OnMessage(50, 1, 0, nullptr);
  EXPECT_TRUE(state.overlayRectCleared);
  EXPECT_EQ(state.shown.GetWidth(), 0);
  window.OnMessage(50, 0, 0, nullptr);
  window.OnMessage(51, -3, 4, nullptr);
  window.OnMessage(52, 12, 2, nullptr);
  window.OnMessage(62, 0, 0, nullptr);
  EXPECT_EQ(state.overlayCalls, (std::vector<std::string>{"enable 0", "move -3 4", "resize 12 2", "placed"}));
  window.OnMessage(43, 5, 0, nullptr);
  EXPECT_EQ(state.floatingControlFlags, 5);
  // The webcam overlay button's image follows "Enable" with "Sraj" on only
  // (its off form is "Srav").
  const struct {
    const char* variants;
    const char* enable;
    int image;
  } images[] = {{"DdcxSrav", "1", -1}, {"DdcxSraj", "1", 600}, {"DdcxSraj", "0", 741}, {"DdcxSraj", "", 741}};
  for (const auto& c : images) {
    ASSERT_TRUE(LUserSettingSetString("Software", "SVar", c.variants));
    ASSERT_TRUE(LUserSettingSetString("WebcamOverlay", "Enable", c.enable));
    window.OnMessage(61, 0, 0, nullptr);
    EXPECT_EQ(state.webcamButtonImage, c.image) << c.variants << " " << c.enable;
  }
  // 2045: the output options panel shows the format.
  OutputOptionPanel* panel = window.GetOutputOptionPanel();
  ASSERT_NE(panel, nullptr);
  char chosen[260] = {};
  window.OnMessage(2045, 0, 0, const_cast<char*>(".mkv"));
  panel->GetPullDownListSelectedText(kOutputCtlFormatList, chosen);
  EXPECT_STREQ(chosen, ".mkv");
  window.OnMessage(2045, 0, 0, const_cast<char*>(".avi"));
  panel->GetPullDownListSelectedText(kOutputCtlFormatList, chosen);
  EXPECT_STREQ(chosen, ".avi");
  window.Shutdown();
}

// Message 41 (the collapse button) flips whether the options are hidden
// (hidden at first), stores it, and the button and its tooltip follow.
TEST_F(MainDialogTest, TheCollapseButtonShowsAndHidesTheOptions) {
  MainDialog window;
  window.CreateAndShow();
  ASSERT_TRUE(window.AreOptionsHidden());
  const struct {
    bool hidden;
    const char* stored;
    const char* tip;
  } steps[] = {{false, "0", "Hide options"}, {true, "1", "Show more options"}};
  for (const auto& step : steps) {
    window.OnMessage(41, 0, 0, nullptr);
    EXPECT_EQ(window.AreOptionsHidden(), step.hidden);
    EXPECT_EQ(Setting("Settings", "ControlCollapsed"), step.stored);
    EXPECT_EQ(window.GetControlView(kCtlCollapse)->toolTip().toStdString(), step.tip);
  }
  window.Shutdown();
}

// A window of the program as the capture area: clipped to the monitor,
// whole groups of 4 pixels across and 2 down.
TEST(OwnWindowCaptureRect, ClippedAndRounded) {
  const auto rect = [](int l, int t, int r, int b) {
    LRectangle out;
    out.left = l, out.top = t, out.right = r, out.bottom = b;
    return out;
  };
  const LRectangle monitor = rect(0, 0, 1920, 1080);
  const struct {
    LRectangle window;
    LRectangle want;
  } cases[] = {
      {rect(100, 100, 743, 581), rect(100, 100, 740, 580)},
      {rect(-50, -20, 403, 301), rect(0, 0, 400, 300)},
      {rect(1800, 1000, 2100, 1200), rect(1800, 1000, 1920, 1080)},
      {rect(2000, 100, 2100, 200), rect(2000, 100, 2000, 200)},
  };
  for (const auto& c : cases) {
    const LRectangle got = LClipOwnWindowCaptureRect(c.window, monitor);
    EXPECT_EQ(got.left, c.want.left);
    EXPECT_EQ(got.top, c.want.top);
    EXPECT_EQ(got.right, c.want.right) << c.window.right;
    EXPECT_EQ(got.bottom, c.want.bottom) << c.window.bottom;
  }
}

// With "UseAVCaptureScreen" on, finding the screen source stores the fast
// capture's quality scale, or its bit rate when a custom one is set.
// The recorded area keeps its size when even and loses its last column or
// row when odd: never wider than what was chosen.
TEST(EvenCaptureRect, OddEdgesAreCutNothingIsAdded) {
  const struct {
    int left, top, right, bottom;
    int wantRight, wantBottom;
  } cases[] = {
      {100, 120, 800, 520, 800, 520},  // 700 x 400 stays
      {260, 240, 952, 640, 952, 640},  // 692 x 400 stays (no multiple of 16 needed)
      {0, 0, 701, 401, 700, 400},      // odd sizes lose one pixel
      {-31, -7, 0, 0, -1, -1},         // from a negative origin too (31 x 7 -> 30 x 6)
      {10, 10, 10, 10, 10, 10},        // empty stays empty
  };
  for (const auto& c : cases) {
    LRectangle r;
    r.left = c.left, r.top = c.top, r.right = c.right, r.bottom = c.bottom;
    const LRectangle got = LEvenCaptureRect(r);
    EXPECT_EQ(got.left, c.left);
    EXPECT_EQ(got.top, c.top);
    EXPECT_EQ(got.right, c.wantRight) << c.right;
    EXPECT_EQ(got.bottom, c.wantBottom) << c.bottom;
  }
}

TEST_F(MainDialogTest, TheScreenSourceStoresTheFastCaptureQuality) {
  const struct {
    const char* custom;
    const char* want;
  } cases[] = {{"0", "7"}, {"", "7"}, {"1", "4000"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(LUserSettingSetString("Settings", "UseAVCaptureScreen", "1"));
    ASSERT_TRUE(LUserSettingSetString("FastCaptureSettings", "AVI_FFMPEG_CustomBitrate", c.custom));
    ASSERT_TRUE(LUserSettingSetString("FastCaptureSettings", "AVI_FFMPEG_Quality", "7"));
    ASSERT_TRUE(LUserSettingSetString("FastCaptureSettings", "AVI_FFMPEG_AverageBitrate", "4000"));
    MainDialog::StoreFastCaptureQuality();
    EXPECT_EQ(Setting("LAVCaptureScreen", "LAVQuality"), c.want) << c.custom;
  }
}

}  // namespace

TEST_F(MainDialogTest, ConstructionRewritesTheExportPresets) {
  char app[260], record[260];
  LFileStoreDataStoreAppFolder::GetAppFolder(app);
  const std::string folder = std::string(app) + "/ComputerPresets";
  ASSERT_TRUE(LFileStoreDataStoreAppFolder::MakeRecordPath(record, folder.c_str(), "YouTube 720p"));
  EXPECT_NE(access(record, F_OK), 0);
  {
    RecordingMainDialog window;
  }
  LFileStoreDataStoreAppFolder store(folder.c_str());
  LFileStoreDataRecord preset;
  ASSERT_TRUE(store.OpenRecord(preset, "YouTube 720p"));
  EXPECT_EQ(preset.GetInt("EditOutput_Width", 0), 1280);
  EXPECT_TRUE(store.RecordExists("Vimeo MP4"));
}
