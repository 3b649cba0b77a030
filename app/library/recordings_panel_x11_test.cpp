// test-labels: x11 pulse ffmpeg
// The recordings list and the trim dialog on the test X server, used with
// xdotool as a user would: the list's keys (F2 renames, Space plays in the
// player window, Escape closes it), a file copied into the shown folder
// appears without a command, "Show in file manager" reaches a stand-in file
// manager on a private bus, animated GIFs tell from still ones, and the trim
// dialog's handles, "Trim Start", playback inside the markers, the frame
// steps on a click or held, and an MPEG program stream indexed first. On a
// fresh home the list makes its folder and follows it from the start. At
// the main window's smallest size every column fits the list, with or
// without the duration and a vertical scroll bar; the trim dialog's ruler
// keeps its times clear of its ticks at the dialog's smallest size.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/library/library_test_support.h"
#include "app/library/recording_tools.h"
#include "app/library/recordings_panel.h"
#include "app/library/trim_dialog.h"
#include "app/options/output_naming.h"
#include "core/files/file.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/file_panels.h"
#include "gui/window/message_box.h"
#include "gui/window/progress_dialog.h"
#include "gui/window/window_test_app.h"
#include "platform/gui/qt_keys.h"

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libLLVM\nleak:libgallium\nleak:libEGL_mesa\nleak:libGLX_mesa\nleak:libglapi\n"
         "leak:swrast_dri\nleak:libdrm\nleak:libexpat\nleak:libfontconfig\nleak:libdbus\n";
}

using namespace movra_testing;

namespace {

std::string* g_fixtures = nullptr;
std::string Fixture(const std::string& name) { return *g_fixtures + "/" + name; }

void Make(const std::string& arguments) {
  int status = 0;
  const std::string out = ReadCommand("ffmpeg -nostdin -v error -y " + arguments + " 2>&1", &status);
  ASSERT_EQ(status, 0) << arguments << "\n" << out;
}

class Host : public MovraRecordingsHost, public MovraRecordingsLogStore {
 public:
  bool IsCapturing() override { return false; }
  void StartRecordingFromList() override {}
  void ShowToolButton(int, bool) override {}
  std::string GetToolName(int) override { return "Tool"; }
  MovraRecordingsLogStore* GetRecordingsLog() override { return this; }
  bool Load(std::vector<MovraLogEntry>&) override { return false; }
  bool Remove(const char*, bool* removed) override {
    *removed = false;
    return true;
  }
  bool Replace(const char*, const MovraLogEntry&) override { return true; }
  void ShowInfoOffer(const char* text, int style, const char* button1, int command1, const char* button2,
                     int command2) override {
    offers.push_back(std::string(text) + "|" + std::to_string(style) + "|" + button1 + "=" + std::to_string(command1) +
                     "|" + button2 + "=" + std::to_string(command2));
  }
  std::vector<std::string> offers;
};

// What a save panel was opened with, and the answer given to it.
struct SavePanelSeen {
  std::string title, folder, proposed, filter;
};

// Types keys into a window once the X server's focus is on it.
void Keys(QWidget* top, const std::string& keys) {
  const std::string id = std::to_string(top->winId());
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

std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of("\n ") + 1);
  return text;
}

class RecordingsX11 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_fixtures = new std::string(MakeTempFolder("movra-recordings-x11"));
    // 6 s: red for 3 s, then blue; a 440 Hz tone throughout.
    Make(
        "-f lavfi -i color=c=red:s=320x240:r=25:d=3 -f lavfi -i color=c=blue:s=320x240:r=25:d=3 -f lavfi -i "
        "sine=f=440:sample_rate=44100:d=6 -filter_complex '[0][1]concat=n=2:v=1:a=0[v]' -map '[v]' -map 2 -c:v "
        "libx264 -pix_fmt yuv420p -g 10 -c:a aac '" +
        Fixture("clip.mp4") + "'");
    // The same pictures and a 48 kHz tone in an MPEG program stream.
    Make(
        "-f lavfi -i color=c=red:s=320x240:r=25:d=3 -f lavfi -i color=c=blue:s=320x240:r=25:d=3 -f lavfi -i "
        "sine=f=440:sample_rate=48000:d=6 -filter_complex '[0][1]concat=n=2:v=1:a=0[v]' -map '[v]' -map 2 -c:v "
        "mpeg2video -q:v 4 -g 12 -c:a mp2 -f vob '" +
        Fixture("clip.vob") + "'");
    Make("-f lavfi -i color=c=green:s=32x32:r=10:d=0.3 '" + Fixture("moving.gif") + "'");
    Make("-f lavfi -i color=c=green:s=32x32:r=10:d=0.1 -frames:v 1 '" + Fixture("still.gif") + "'");
  }
  static void TearDownTestSuite() {
    RemoveTree(*g_fixtures);
    delete g_fixtures;
  }
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs the X server of the test services";
    LTestApp("xcb");
    m_home = MakeFreshHome("movra-recordings-x11-home");
    LSettingSetDomain(kLSettingApplicationDomain);
    m_videos = m_home + "/Videos";
    m_snaps = m_home + "/Snaps";
    mkdir(m_videos.c_str(), 0755);
    mkdir(m_snaps.c_str(), 0755);
    SettingsSetDefaultRecordFolder(m_videos.c_str());
    SettingsSetSnapshotFolder(m_snaps.c_str());
    ASSERT_TRUE(LUserSettingSetString("FindPlay", "LVColumn", "0"));
    ASSERT_TRUE(LUserSettingSetString("FindPlay", "LVAscending", "1"));
    m_sink = "movra_recordings_" + std::to_string(getpid());
    m_module = Trimmed(ReadCommand("pactl load-module module-null-sink sink_name=" + m_sink + " 2>/dev/null"));
    ASSERT_FALSE(m_module.empty()) << "no sound server";
    setenv("PULSE_SINK", m_sink.c_str(), 1);
    LMessageBoxSetTestHook([this](LMessageBoxInfo& info) {
      m_boxes.push_back(std::string(info.messageText) + "|" +
                        (info.informativeText.data ? info.informativeText.data : ""));
      return 2;
    });
  }
  void TearDown() override {
    LMessageBoxSetTestHook({});
    m_panel.reset();
    if (m_root.IsWindow()) m_root.Destroy();
    unsetenv("PULSE_SINK");
    if (!m_module.empty()) ReadCommand("pactl unload-module " + m_module);
    if (!m_home.empty()) RemoveTree(m_home);
  }

  void OpenList() {
    ASSERT_TRUE(m_root.CreateResizableWindow(900, 500));
    ASSERT_TRUE(m_root.ShowModeless(nullptr, 2, true));
    ASSERT_TRUE(LTestWaitUntilPlaced(m_root));
    m_panel = std::make_unique<MovraRecordingsPanel>(&m_host);
    m_panel->CreateInMainWindow(&m_root);
    m_panel->SetPanelRect(0, 0, 900, 500);
    m_panel->FollowFolders(true);
  }
  int Rows() { return m_panel->GetListViewRowCount(MovraRecordingsPanel::kListId); }
  QWidget* Top() { return m_root.GetHandle()->window(); }
  // The main window's key routing: the list answers its table's keys.
  void RouteKeysToList() {
    m_filter = std::make_unique<KeyFilter>(m_panel.get());
    qApp->installEventFilter(m_filter.get());
  }

  class KeyFilter : public QObject {
   public:
    explicit KeyFilter(MovraRecordingsPanel* panel) : m_panel(panel) {}
    bool eventFilter(QObject* object, QEvent* event) override {
      if (event->type() != QEvent::KeyPress || QApplication::activeModalWidget()) return false;
      if (object != QApplication::focusWidget()) return false;
      return m_panel->HandleKeyCommand(LKeyFromQtKeyEvent(*static_cast<QKeyEvent*>(event)));
    }
    MovraRecordingsPanel* m_panel;
  };

  std::string m_home, m_videos, m_snaps, m_sink, m_module;
  std::vector<std::string> m_boxes;
  Host m_host;
  LWindow m_root;
  std::unique_ptr<MovraRecordingsPanel> m_panel;
  std::unique_ptr<KeyFilter> m_filter;
};

TEST(RecordingsGif, AnimationNeedsTwoImages) {
  const std::string folder = MakeTempFolder("movra-gif");
  Make("-f lavfi -i color=c=green:s=32x32:r=10:d=0.3 '" + folder + "/moving.gif'");
  Make("-f lavfi -i color=c=green:s=32x32:r=10:d=0.1 -frames:v 1 '" + folder + "/still.gif'");
  // Without its trailer byte the file still ends on a whole image.
  std::string bytes;
  {
    std::ifstream in(folder + "/moving.gif", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_FALSE(bytes.empty());
  ASSERT_EQ(bytes.back(), ';');
  WriteFile(folder + "/no-trailer.gif", bytes.substr(0, bytes.size() - 1));
  WriteFile(folder + "/cut.gif", bytes.substr(0, bytes.size() - 8));
  WriteFile(folder + "/text.gif", "GIF89a but nothing else");
  const struct {
    const char* name;
    bool animated;
  } cases[] = {{"moving.gif", true},  {"still.gif", false}, {"no-trailer.gif", true},
               {"cut.gif", false},    {"text.gif", false},  {"absent.gif", false}};
  for (const auto& c : cases) EXPECT_EQ(MovraIsAnimatedGif((folder + "/" + c.name).c_str()), c.animated) << c.name;
  RemoveTree(folder);
}

TEST_F(RecordingsX11, KeysRenameAndPlayAndAFileCopiedInAppears) {
  ASSERT_EQ(system(("cp '" + Fixture("clip.mp4") + "' '" + m_videos + "/first.mp4'").c_str()), 0);
  OpenList();
  RouteKeysToList();
  ASSERT_EQ(Rows(), 1);
  m_panel->SelectListViewRow(MovraRecordingsPanel::kListId, 0);
  if (QWidget* list = m_panel->GetControlView(MovraRecordingsPanel::kListId)) list->setFocus();

  // A file copied in while the list is shown appears by itself.
  ASSERT_EQ(system(("cp '" + Fixture("clip.mp4") + "' '" + m_videos + "/second.mp4'").c_str()), 0);
  ASSERT_TRUE(LTestRunUntil([&] { return Rows() == 2; }, 30000)) << Rows();
  // And one removed goes.
  ASSERT_EQ(unlink((m_videos + "/second.mp4").c_str()), 0);
  ASSERT_TRUE(LTestRunUntil([&] { return Rows() == 1; }, 30000)) << Rows();
  m_panel->SelectListViewRow(MovraRecordingsPanel::kListId, 0);

  // F2 asks for the new name: the prompt comes up with the old one.
  std::string prompted;
  QTimer watch;
  watch.setInterval(100);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !prompted.empty()) return;
    prompted = modal->windowTitle().toStdString();
    LTestXdotool("key --clearmodifiers Escape");
  });
  watch.start();
  Keys(Top(), "key --clearmodifiers F2");
  ASSERT_TRUE(LTestRunUntil([&] { return !prompted.empty() && !QApplication::activeModalWidget(); }, 30000));
  EXPECT_EQ(prompted, "Rename File");
  EXPECT_TRUE(LFileExists((m_videos + "/first.mp4").c_str())) << "Escape renames nothing";

  // Space plays the selected recording in the player window; a screenshot
  // shows its red first picture; Escape closes it.
  const QString title = QString::fromStdString(m_videos + "/first.mp4");
  auto player = [&]() -> QWidget* {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->isVisible() && top->windowTitle() == title) return top;
    return nullptr;
  };
  prompted.clear();
  QImage shot;
  QObject::disconnect(&watch, nullptr, nullptr, nullptr);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    QWidget* window = player();
    if (!window || !prompted.empty() || !window->windowHandle() || !window->windowHandle()->isExposed()) return;
    if (QApplication::activeWindow() != window) return;
    // The first picture is on screen once the centre turned red.
    const QImage image = window->grab().toImage();
    const QRgb c = image.pixel(image.width() / 2, image.height() / 3);
    if (!(qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60)) return;
    prompted = window->windowTitle().toStdString();
    shot = image;
    LTestXdotool("key --clearmodifiers Escape");
  });
  Keys(Top(), "key --clearmodifiers space");
  ASSERT_TRUE(LTestRunUntil([&] { return !prompted.empty() && !player(); }, 60000)) << prompted;
  EXPECT_EQ(prompted, m_videos + "/first.mp4");
  ASSERT_FALSE(shot.isNull());
  int red = 0;
  for (int y = 0; y < shot.height(); y += 8)
    for (int x = 0; x < shot.width(); x += 8) {
      const QRgb c = shot.pixel(x, y);
      red += qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60;
    }
  EXPECT_GT(red, 20) << "the player shows the recording's picture";
  if (getenv("KEEP")) shot.save(QString::fromStdString(m_home + "/../player.png"));
  EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
}

// A fresh home: no folder is stored and the user's Videos folder does not
// exist. The list makes its folder and sees a file copied in while it is
// shown; a stored folder that does not exist yet is seen once it is made.
TEST_F(RecordingsX11, OnAFreshHomeTheListFollowsItsFolderFromTheStart) {
  ASSERT_EQ(rmdir(m_videos.c_str()), 0);
  ASSERT_EQ(rmdir(m_snaps.c_str()), 0);
  LUserSettingDeleteItem("FindPlay", "DefaultRecordFolder");
  LUserSettingDeleteItem("Settings", "SnapshotSaveLocation");
  OpenList();
  const std::string folder = m_home + "/Videos/Movra";
  ASSERT_TRUE(LFolderExists(folder.c_str()));
  EXPECT_EQ(Rows(), 0);
  ASSERT_EQ(system(("cp '" + Fixture("clip.mp4") + "' '" + folder + "/first.mp4'").c_str()), 0);
  ASSERT_TRUE(LTestRunUntil([&] { return Rows() == 1; }, 30000)) << Rows();
  EXPECT_EQ(m_panel->GetRowPath(0), folder + "/first.mp4");

  const std::string later = m_home + "/Later/Clips";
  SettingsSetDefaultRecordFolder(later.c_str());
  m_panel->OnCommand(1011, 0);  // the main window's refresh
  ASSERT_EQ(Rows(), 0);
  ASSERT_EQ(system(("mkdir -p '" + later + "' && cp '" + Fixture("clip.mp4") + "' '" + later + "/later.mp4'").c_str()),
            0);
  ASSERT_TRUE(LTestRunUntil([&] { return Rows() == 1; }, 30000)) << Rows();
  EXPECT_EQ(m_panel->GetRowPath(0), later + "/later.mp4");
  EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
}

// A file manager (python3-dbusmock) on a private session bus.
TEST_F(RecordingsX11, ShowInFolderAsksTheFileManager) {
  pid_t busPid = 0;
  const std::string address = StartPrivateBus(&busPid);
  ASSERT_FALSE(address.empty()) << "cannot start a private bus";
  struct Cleanup {
    pid_t busPid = 0;
    std::string pidFile, savedBus;
    bool hadBus = false;
    ~Cleanup() {
      std::ifstream in(pidFile);
      pid_t mockPid = 0;
      if (in >> mockPid && mockPid > 0) kill(mockPid, SIGTERM);
      if (busPid > 0) kill(busPid, SIGTERM);
      if (hadBus)
        setenv("DBUS_SESSION_BUS_ADDRESS", savedBus.c_str(), 1);
      else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
  } cleanup;
  cleanup.busPid = busPid;
  cleanup.pidFile = m_home + "/mock.pid";
  const char* bus = getenv("DBUS_SESSION_BUS_ADDRESS");
  cleanup.hadBus = bus != nullptr;
  cleanup.savedBus = bus ? bus : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  ReadCommand("(/usr/bin/python3 -m dbusmock --session --template ../../core/os/testdata/filemanager_template.py >'" +
              m_home + "/mock.log' 2>&1 & echo $! > '" + cleanup.pidFile + "')");
  const std::string calls = "/usr/bin/python3 ../../core/os/testdata/bus_tool.py '" + address +
                            "' calls org.freedesktop.FileManager1 /org/freedesktop/FileManager1 ShowItems 2>/dev/null";
  ASSERT_TRUE(LTestRunUntil([&] { return system((calls + " >/dev/null").c_str()) == 0; }, 30000))
      << ReadCommand("cat '" + m_home + "/mock.log'");

  const std::string file = m_videos + "/my clip.mp4";
  ASSERT_EQ(system(("cp '" + Fixture("clip.mp4") + "' '" + file + "'").c_str()), 0);
  OpenList();
  ASSERT_EQ(Rows(), 1);
  m_panel->SelectListViewRow(MovraRecordingsPanel::kListId, 0);
  m_panel->OnCommand(1013, 0);
  std::string seen;
  ASSERT_TRUE(LTestRunUntil(
      [&] {
        seen = ReadCommand(calls);
        return !seen.empty();
      },
      30000));
  EXPECT_NE(seen.find("file://" + m_videos + "/my%20clip.mp4"), std::string::npos) << seen;
}

// Convert to, Save as GIF and Save as audio: each asks where in its save
// panel (title, folder, proposed name, file type), writes the file there
// (checked with ffprobe) and offers it in the info bar; a cancelled panel
// writes nothing. The audio folder chosen is the one proposed next time,
// and the offer's editor button opens the file in the desktop's program.
TEST_F(RecordingsX11, ConvertAndSaveSoundAskWhereAndOfferTheFile) {
  ASSERT_EQ(system(("cp '" + Fixture("clip.mp4") + "' '" + m_videos + "/first.mp4'").c_str()), 0);
  const std::string out = m_home + "/Out", music = m_home + "/Music", sounds = m_home + "/Sounds";
  for (const std::string& folder : {out, music, sounds}) ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  SettingsSetLastAudioFolder(music.c_str());
  OpenList();
  ASSERT_EQ(Rows(), 1);
  m_panel->SelectListViewRow(MovraRecordingsPanel::kListId, 0);

  SavePanelSeen seen;
  std::string answer;  // empty: cancel
  LFileDialogSetTestHook([&](QFileDialog& dialog) {
    seen.title = dialog.windowTitle().toStdString();
    seen.folder = dialog.directory().absolutePath().toStdString();
    const QStringList files = dialog.selectedFiles();
    seen.proposed = files.isEmpty() ? "" : files.first().toStdString();
    seen.filter = dialog.nameFilters().join(";").toStdString();
    if (answer.empty()) return false;
    dialog.selectFile(QString::fromStdString(answer));
    return true;
  });
  struct Unhook {
    ~Unhook() { LFileDialogSetTestHook({}); }
  } unhook;
  auto probe = [](const std::string& path, const std::string& entries) {
    return Trimmed(ReadCommand("ffprobe -v error -show_entries " + entries + " -of csv=p=0 '" + path + "'"));
  };

  // Cancelled: nothing written, nothing offered.
  m_panel->OnCommand(1040, 0);
  EXPECT_EQ(seen.title, "Save Recording As...");
  EXPECT_EQ(seen.folder, m_videos);
  // The recording's own name is taken: the proposal is numbered.
  EXPECT_NE(seen.proposed, m_videos + "/first.mp4");
  EXPECT_EQ(seen.proposed.rfind(m_videos + "/first", 0), 0u) << seen.proposed;
  EXPECT_EQ(seen.proposed.substr(seen.proposed.size() - 4), ".mp4");
  EXPECT_NE(seen.filter.find("MP4 (*.mp4)"), std::string::npos) << seen.filter;
  EXPECT_TRUE(m_host.offers.empty());

  // Convert to MOV.
  answer = out + "/converted.mov";
  m_panel->OnCommand(1042, 0);
  EXPECT_NE(seen.filter.find("MOV (*.mov)"), std::string::npos) << seen.filter;
  EXPECT_EQ(seen.proposed, m_videos + "/first.mov");
  ASSERT_TRUE(LFileExists(answer.c_str()));
  EXPECT_NE(probe(answer, "format=format_name").find("mov"), std::string::npos);
  EXPECT_EQ(probe(answer, "stream=codec_type"), "video\naudio");
  EXPECT_NEAR(std::stod(probe(answer, "format=duration")), 6.0, 0.3);
  EXPECT_EQ(m_panel->GetLastSaveAsPath(), answer);
  ASSERT_EQ(m_host.offers.size(), 1u);
  EXPECT_EQ(m_host.offers[0],
            "converted.mov has been saved. You can edit the video in your video editor.|0|Edit Video=2612|Show in "
            "Folder=2613");

  // Save as GIF: an animation.
  answer = out + "/moving.gif";
  m_panel->OnCommand(1037, 0);
  EXPECT_EQ(seen.title, "Save Recording As...");
  EXPECT_NE(seen.filter.find("GIF files"), std::string::npos) << seen.filter;
  ASSERT_TRUE(LFileExists(answer.c_str()));
  EXPECT_EQ(probe(answer, "stream=codec_name"), "gif");
  EXPECT_TRUE(MovraIsAnimatedGif(answer.c_str()));
  ASSERT_EQ(m_host.offers.size(), 2u);
  EXPECT_NE(m_host.offers[1].find("The recommended GIF length is 6 seconds."), std::string::npos) << m_host.offers[1];
  EXPECT_NE(m_host.offers[1].find("=2612|Show in Folder=2613"), std::string::npos) << m_host.offers[1];

  // Save as WAV: proposed as "<name>_audio.wav" in the last audio folder,
  // saved elsewhere, which becomes the last audio folder.
  answer = sounds + "/tone.wav";
  m_panel->OnCommand(1034, 0);
  EXPECT_EQ(seen.title, "Save Audio As...");
  EXPECT_EQ(seen.proposed, music + "/first_audio.wav");
  EXPECT_NE(seen.filter.find("Wav files"), std::string::npos) << seen.filter;
  ASSERT_TRUE(LFileExists(answer.c_str()));
  EXPECT_EQ(probe(answer, "stream=codec_name,sample_rate,channels"), "pcm_s16le,44100,2");
  EXPECT_NEAR(std::stod(probe(answer, "format=duration")), 6.0, 0.2);
  EXPECT_EQ(m_panel->GetLastAudioPath(), answer);
  char folder[260] = {};
  SettingsGetLastAudioFolder(folder);
  EXPECT_EQ(std::string(folder), sounds);
  ASSERT_EQ(m_host.offers.size(), 3u);
  EXPECT_EQ(m_host.offers[2],
            "tone.wav has been saved. You can open it in your audio editor.|0|Edit Audio=2610|Show in Folder=2611");

  // FLAC: proposed in the new last audio folder.
  answer = sounds + "/tone.flac";
  m_panel->OnCommand(1032, 0);
  EXPECT_EQ(seen.proposed, sounds + "/first_audio.flac");
  EXPECT_NE(seen.filter.find("Flac files"), std::string::npos) << seen.filter;
  EXPECT_EQ(probe(answer, "stream=codec_name"), "flac");
  int status = -1;
  const std::string tested = ReadCommand("flac -t -s '" + answer + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << tested;

  // The offer's editor button opens the saved file in the desktop's program
  // (a stand-in opener records what it was given).
  const std::string bin = m_home + "/bin", opened = m_home + "/opened";
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  WriteFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + opened + ".tmp' && mv '" + opened + ".tmp' '" +
                                   opened + "'\n");
  ASSERT_EQ(chmod((bin + "/xdg-open").c_str(), 0755), 0);
  const std::string savedPath = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (bin + ":" + savedPath).c_str(), 1);
  m_panel->OnCommand(2610, 0);
  setenv("PATH", savedPath.c_str(), 1);
  ASSERT_TRUE(LTestRunUntil([&] { return LFileExists(opened.c_str()); }, 30000));
  EXPECT_EQ(ReadFile(opened), "file://" + answer + "\n");
  EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
}

// The list as the main window lays it out at its smallest (910 by 316
// points), with three recordings and with forty (a vertical scroll bar),
// the duration hidden and shown (the context menu's "Show Duration"): the
// columns fit the room the list shows, so no horizontal scroll bar comes
// and no column runs past the list's right edge, and the format, size and
// duration texts show whole. The screen is kept for each case.
TEST_F(RecordingsX11, AtTheSmallestSizeEveryColumnFitsTheList) {
  const auto add = [&](const std::string& name) {
    return system(("cp '" + Fixture("clip.mp4") + "' '" + m_videos + "/" + name + "'").c_str()) == 0;
  };
  for (const char* name : {"first.mp4", "second.mp4", "third.mp4"}) ASSERT_TRUE(add(name)) << name;
  ASSERT_TRUE(m_root.CreateResizableWindow(910, 316));
  ASSERT_TRUE(m_root.ShowModeless(nullptr, 2, true));
  ASSERT_TRUE(LTestWaitUntilPlaced(m_root));
  m_panel = std::make_unique<MovraRecordingsPanel>(&m_host);
  m_panel->CreateInMainWindow(&m_root);
  m_panel->SetPanelRect(0, 0, 910, 316);
  m_panel->FollowFolders(true);
  auto* list = qobject_cast<QTreeView*>(m_panel->GetControlView(MovraRecordingsPanel::kListId));
  ASSERT_NE(list, nullptr);
  const char* binary = getenv("MOVRA_BINARY_DIR");
  const std::string shots = std::string(binary ? binary : "..") + "/test-screenshots";
  mkdir(shots.c_str(), 0755);
  const struct {
    int rows;
    bool duration;
    const char* shot;
  } cases[] = {{3, false, "recordings-list-smallest"},
               {3, true, "recordings-list-smallest-duration"},
               {40, true, "recordings-list-smallest-duration-full"},
               {40, false, "recordings-list-smallest-full"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shot);
    for (int i = Rows(); i < c.rows; ++i)
      ASSERT_TRUE(add("more " + std::to_string(i) + ".mp4"));
    ASSERT_TRUE(LTestRunUntil([&] { return Rows() == c.rows; }, 30000)) << Rows();
    // The context menu's "Show Duration" switches the column.
    if (m_panel->IsDurationShown() != c.duration) m_panel->OnCommand(1047, 0);
    ASSERT_EQ(m_panel->IsDurationShown(), c.duration);
    if (c.duration) {
      ASSERT_TRUE(LTestRunUntil(
          [&] {
            char text[64] = {};
            for (int row = 0; row < Rows(); ++row) {
              m_panel->GetListViewItemText(MovraRecordingsPanel::kListId, row, 5, text);
              if (!text[0]) return false;
            }
            return true;
          },
          60000))
          << "the durations were not filled in";
    }
    // Laid out and painted (the scroll bars follow the columns a turn
    // later).
    LTestRunUntil([] { return false; }, 500);
    ReadCommand("import -window root '" + shots + "/" + c.shot + ".png' 2>&1");
    EXPECT_EQ(list->verticalScrollBar()->isVisible(), c.rows == 40);
    const int room = list->viewport()->width();
    std::string widths;
    for (int column = 0; column < list->header()->count(); ++column)
      if (!list->header()->isSectionHidden(column)) widths += " " + std::to_string(list->header()->sectionSize(column));
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0)
        << "the columns take " << list->header()->length() << " of " << room << " points:" << widths;
    QHeaderView* header = list->header();
    const QFontMetrics metrics(list->font());
    const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
    for (int column = 0; column < header->count(); ++column) {
      if (header->isSectionHidden(column)) continue;
      EXPECT_LE(header->sectionViewportPosition(column) + header->sectionSize(column), room)
          << "column " << column << " runs past the list's edge";
    }
    for (int column : {1, 3, 5}) {
      if (header->isSectionHidden(column)) continue;
      for (int row = 0; row < Rows(); ++row) {
        const QModelIndex index = list->model()->index(row, column);
        const QString text = index.data().toString();
        ASSERT_FALSE(text.isEmpty()) << row << ", " << column;
        const int cell = list->visualRect(index).width() - 2 * margin;
        EXPECT_EQ(metrics.elidedText(text, Qt::ElideRight, cell).toStdString(), text.toStdString())
            << "cut in column " << column << ", row " << row;
      }
    }
  }
  EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
}

class TrimX11 : public RecordingsX11 {
 protected:
  void Show(TrimDialog& dialog) {
    ASSERT_TRUE(dialog.CreateResizableWindow(1100, 700));
    ASSERT_TRUE(dialog.ShowModeless(nullptr, 2, true));
    ASSERT_TRUE(LTestWaitUntilPlaced(dialog));
    ASSERT_TRUE(LTestRunUntil([&] { return dialog.GetTimeline().GetWidth() > 100; }, 30000));
  }
  // The screen position of a point of the timeline.
  static QPoint OnScreen(TrimDialog& dialog, int x, int y) {
    return dialog.GetControlView(kTrimTimeline)->mapToGlobal(QPoint(x, y));
  }
  static void Mouse(const std::string& what, QPoint p) {
    LTestXdotool("mousemove --sync " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " " + what);
  }
};

// The dialog made as small as the window manager lets a user make it, and
// at its first size: the ruler's times stand whole above its tick marks
// (which start two thirds down the ruler band, the small ones at 0.7), and
// the screen is kept.
TEST_F(TrimX11, TheRulerTimesStandClearOfTheTicksAtEverySize) {
  TrimDialog dialog(Fixture("clip.mp4").c_str());
  Show(dialog);
  QWidget* top = dialog.GetHandle()->window();
  TrimTimelineControl& timeline = dialog.GetTimeline();
  const char* binary = getenv("MOVRA_BINARY_DIR");
  const std::string shots = std::string(binary ? binary : "..") + "/test-screenshots";
  mkdir(shots.c_str(), 0755);
  for (const bool smallest : {true, false}) {
    SCOPED_TRACE(smallest ? "smallest" : "first size");
    const QSize want = smallest ? top->minimumSize() : QSize(1100, 700);
    LTestXdotool("windowsize " + std::to_string(top->winId()) + " " + std::to_string(smallest ? 100 : 1100) + " " +
                 std::to_string(smallest ? 100 : 700));
    ASSERT_TRUE(LTestRunUntil([&] { return top->size() == want; }, 30000))
        << top->width() << "x" << top->height() << " for " << want.width() << "x" << want.height();
    // Painted at that size: the labels are placed while painting.
    timeline.rulerLabels.clear();
    timeline.Invalidate();
    ASSERT_TRUE(LTestRunUntil([&] { return !timeline.rulerLabels.empty(); }, 30000));
    LTestRunUntil([] { return false; }, 300);
    ReadCommand("import -window root '" + shots + (smallest ? "/trim-smallest.png" : "/trim-first-size.png") +
                "' 2>&1");
    const int h = timeline.GetHeight(), band = 2 * h / 7, strip = 5 * h / 7;
    const int ticks = std::min(strip + 2 * band / 3, strip + int(0.7 * band));
    EXPECT_EQ(timeline.rulerLabels.size(), 5u);
    for (const TrimRect& label : timeline.rulerLabels)
      EXPECT_LE(label.bottom, ticks) << "a time at " << label.left << " runs into the ticks (timeline " << h
                                     << " high, labels " << label.bottom - label.top << ")";
  }
  dialog.Destroy();
}

TEST_F(TrimX11, TheStartHandleStopsBeforeTheEndHandle) {
  TrimDialog dialog(Fixture("clip.mp4").c_str());
  Show(dialog);
  TrimTimelineControl& timeline = dialog.GetTimeline();
  EXPECT_NEAR(double(timeline.duration), 6000, 80);
  // The end handle first goes to the middle, then the start handle is
  // dragged far past it.
  const int w = timeline.GetWidth();
  const TrimRect endHandle = timeline.endHandleRect, startHandle = timeline.startHandleRect;
  ASSERT_GT(endHandle.right, endHandle.left);
  const int handleY = (endHandle.top + endHandle.bottom) / 2;
  Keys(dialog.GetHandle()->window(), "sleep 0.01");
  Mouse("", OnScreen(dialog, (endHandle.left + endHandle.right) / 2, handleY));
  LTestXdotool("mousedown 1");
  Mouse("", OnScreen(dialog, w / 2, handleY));
  Mouse("mouseup 1", OnScreen(dialog, w / 2, handleY));
  ASSERT_TRUE(LTestRunUntil([&] { return timeline.end < 4000; }, 30000)) << timeline.end;
  const int64_t end = timeline.end;
  // The cursor moves off the start handle (a click on the thumbnails).
  Mouse("click 1", OnScreen(dialog, w * 3 / 4, (timeline.stripRect.top + timeline.stripRect.bottom) / 2));
  ASSERT_TRUE(LTestRunUntil([&] { return timeline.position > w / 2; }, 30000));
  // The start handle is dragged far past the end handle (through the
  // control's own mouse handlers: at the control's left edge the handle
  // is only partly on screen).
  const int startX = (std::max(0, startHandle.left) + startHandle.right) / 2;
  const int startY = (startHandle.top + startHandle.bottom) / 2;
  timeline.OnLButtonDown(startX, startY);
  ASSERT_TRUE(timeline.draggingStart);
  for (int x : {w / 4, w / 2 - 20, w / 2 + 40, w - 5}) timeline.OnMouseMove(x, startY);
  timeline.OnLButtonUp(w - 5, startY);
  LRunLoopPumpEvents();
  ASSERT_TRUE(LTestRunUntil([&] { return !timeline.draggingStart && timeline.start > 0; }, 30000));
  EXPECT_LT(timeline.start, end) << "the start stays before the end";
  EXPECT_EQ(timeline.end, end);
  EXPECT_GT(timeline.start, end - 600) << "the start followed the pointer up to the end handle";
  EXPECT_EQ(dialog.GetTrimStart(), timeline.start);
  EXPECT_NE(dialog.GetBubbleText().find("Position: "), std::string::npos) << dialog.GetBubbleText();
  // A screenshot of the dialog: the frame view above the timeline.
  const QImage shot = dialog.GetHandle()->window()->grab().toImage();
  EXPECT_FALSE(shot.isNull());
  if (getenv("KEEP")) shot.save(QString::fromStdString(m_home + "/../trim.png"));
  dialog.Destroy();
}

TEST_F(TrimX11, TrimStartAtTheMarkerShowsTheBubbleAndChangesNothing) {
  TrimDialog dialog(Fixture("clip.mp4").c_str());
  Show(dialog);
  const int64_t start = dialog.GetTrimStart(), end = dialog.GetTrimEnd();
  // The cursor sits at 0, where the start marker is.
  dialog.OnCommand(kTrimStartButton, 0);
  EXPECT_EQ(dialog.GetBubbleText(), "Position the cursor on the clip you want to trim");
  EXPECT_EQ(dialog.GetTrimStart(), start);
  EXPECT_EQ(dialog.GetTrimEnd(), end);
  // A click on the thumbnails at a third moves the cursor; "Trim Start"
  // then takes its time.
  TrimTimelineControl& timeline = dialog.GetTimeline();
  const int y = (timeline.stripRect.top + timeline.stripRect.bottom) / 2;
  Mouse("click 1", OnScreen(dialog, timeline.GetWidth() / 3, y));
  ASSERT_TRUE(LTestRunUntil([&] { return timeline.position > 0; }, 30000));
  dialog.OnCommand(kTrimStartButton, 0);
  EXPECT_EQ(dialog.GetTrimStart(), dialog.GetCursorTime());
  EXPECT_NEAR(double(dialog.GetTrimStart()), 2000, 100);
  dialog.Destroy();
}

TEST_F(TrimX11, PlayOutsideTheMarkersStartsAtTheStartAndPausesAtTheEnd) {
  TrimDialog dialog(Fixture("clip.mp4").c_str());
  Show(dialog);
  TrimTimelineControl& timeline = dialog.GetTimeline();
  const int w = timeline.GetWidth();
  // Keep 2.5 s to 3.5 s; the cursor at the start of the clip.
  timeline.position = w * 5 / 12;
  dialog.OnCommand(kTrimStartButton, 0);
  timeline.position = w * 7 / 12;
  dialog.OnCommand(kTrimEndButton, 0);
  const int64_t start = dialog.GetTrimStart(), end = dialog.GetTrimEnd();
  ASSERT_LT(start, end);
  timeline.position = 0;
  // Space plays: the cursor jumps to the start marker and stops at the end.
  Keys(dialog.GetHandle()->window(), "key --clearmodifiers space");
  ASSERT_TRUE(LTestRunUntil([&] { return dialog.IsPlaying(); }, 30000));
  EXPECT_GE(dialog.GetCursorTime(), start - 20);
  ASSERT_TRUE(LTestRunUntil([&] { return !dialog.IsPlaying(); }, 60000));
  EXPECT_FALSE(dialog.GetPlayer().IsPlaying());
  EXPECT_NEAR(double(dialog.GetCursorTime()), double(end), 30.0);
  EXPECT_LE(dialog.GetPlayer().GetPosition(), end + 500) << "playback paused at the end marker";
  dialog.Destroy();
}

// Previous and Next step once on a click or a key press and repeat while
// the button or the key is held, up to its release.
TEST_F(TrimX11, PreviousAndNextStepOnceOnAClickAndRepeatWhileHeld) {
  TrimDialog dialog(Fixture("clip.mp4").c_str());
  Show(dialog);
  TrimTimelineControl& timeline = dialog.GetTimeline();
  const int w = timeline.GetWidth();
  const int step = std::max<int>(1, int(int64_t(w) * 100 / timeline.duration));
  ASSERT_LT(20 * step, w);
  const struct {
    const char* what;
    int button;
    const char* key;
  } cases[] = {{"Next button", kTrimForward, ""},
               {"Previous button", kTrimBack, ""},
               {"Right arrow", 0, "Right"},
               {"Left arrow", 0, "Left"}};
  // A while of event-loop turns in which nothing is expected to change.
  const auto settle = [] { LTestRunUntil([] { return false; }, 500); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool back = c.button == kTrimBack || std::string(c.key) == "Left";
    timeline.position = w / 2;
    const int from = timeline.position;
    const auto moved = [&] { return back ? from - timeline.position : timeline.position - from; };
    std::string press, release;
    if (c.button) {
      QWidget* button = dialog.GetControlView(c.button);
      ASSERT_NE(button, nullptr);
      const QPoint centre = button->mapToGlobal(button->rect().center());
      Mouse("", centre);
      press = "mousedown 1";
      release = "mouseup 1";
    } else {
      Keys(dialog.GetHandle()->window(), "sleep 0.01");
      press = std::string("keydown ") + c.key;
      release = std::string("keyup ") + c.key;
    }
    // A click (or a key press and release): one step. Both go in one xdotool
    // call, so that a slow start of a second xdotool on a loaded machine
    // cannot hold the button past the repeat delay.
    LTestXdotool(press + " " + release);
    ASSERT_TRUE(LTestRunUntil([&] { return moved() == step; }, 30000)) << moved();
    settle();
    EXPECT_EQ(moved(), step);
    // Held: the step repeats until the release.
    LTestXdotool(press);
    const bool repeated = LTestRunUntil([&] { return moved() >= 5 * step; }, 30000);
    LTestXdotool(release);
    ASSERT_TRUE(repeated) << moved();
    LTestRunUntil([] { return false; }, 200);
    const int released = moved();
    settle();
    EXPECT_EQ(moved(), released) << "the steps ended with the release";
    EXPECT_EQ(dialog.GetCursorTime(), TrimTimelineControl::TimeAt(timeline.duration, w, timeline.position));
  }
  dialog.Destroy();
}

// Another window taking the keyboard while Right is held ends the steps as
// the release would; the key's release, now the other window's, changes
// nothing.
TEST_F(TrimX11, LosingTheKeyboardWhileRightIsHeldEndsTheSteps) {
  TrimDialog dialog(Fixture("clip.mp4").c_str());
  Show(dialog);
  TrimTimelineControl& timeline = dialog.GetTimeline();
  const int w = timeline.GetWidth();
  const int step = std::max<int>(1, int(int64_t(w) * 100 / timeline.duration));
  ASSERT_LT(40 * step, w);
  timeline.position = 0;
  QWidget other;
  other.setWindowTitle("Movra other window");
  other.resize(200, 100);
  other.show();
  Keys(dialog.GetHandle()->window(), "keydown Right");
  const bool stepping = LTestRunUntil([&] { return timeline.position >= 3 * step; }, 30000);
  LTestXdotool("windowactivate --sync " + std::to_string(other.winId()));
  // The steps end at once; a hold going on would reach the end.
  int steady = -1;
  const bool ended = LTestRunUntil(
      [&] {
        const int before = timeline.position;
        LTestRunUntil([] { return false; }, 500);
        steady = timeline.position;
        return steady == before;
      },
      30000);
  LTestXdotool("keyup Right");
  ASSERT_TRUE(stepping) << timeline.position;
  ASSERT_TRUE(ended) << timeline.position;
  EXPECT_LT(steady, 30 * step) << "the steps went on after the window lost the keyboard";
  LTestRunUntil([] { return false; }, 500);
  EXPECT_EQ(timeline.position, steady);
  dialog.Destroy();
}

// An MPEG program stream is indexed under a progress window first; the
// timeline then shows its pictures in order, playback stops at the end
// marker, its sound waits in a private temporary file while the dialog
// lives, and a trim of 2-5 s keeps three seconds of the right pictures.
TEST_F(TrimX11, AProgramStreamIsIndexedFirstThenPlaysAndTrims) {
  std::string title;
  std::set<std::string> lines[2];
  int bar = 0;
  QTimer sample;
  sample.setInterval(0);
  LProgressDialog* shown = nullptr;
  QObject::connect(&sample, &QTimer::timeout, [&] {
    if (!shown || !shown->GetNativeWindow()) return;
    for (int line = 0; line < 2; ++line) {
      auto* label = qobject_cast<QLabel*>(shown->GetControlView(kLProgressLine0 + line));
      if (label && !label->text().isEmpty()) lines[line].insert(label->text().toStdString());
    }
    if (auto* progress = qobject_cast<QProgressBar*>(shown->GetControlView(kLProgressBar)))
      bar = std::max(bar, progress->value());
  });
  LProgressDialog::shownHook = [&](LProgressDialog& dialog) {
    title = dialog.GetNativeWindow() ? dialog.GetNativeWindow()->windowTitle().toStdString() : "";
    shown = &dialog;
    sample.start();
  };
  std::string temporary;
  {
    TrimDialog dialog(Fixture("clip.vob").c_str());
    LProgressDialog::shownHook = nullptr;
    sample.stop();
    shown = nullptr;
    EXPECT_EQ(title, "Indexing the video");
    EXPECT_TRUE(lines[0].count("Indexing the video track")) << testing::PrintToString(lines[0]);
    EXPECT_TRUE(lines[0].count("Indexing the audio track")) << testing::PrintToString(lines[0]);
    EXPECT_TRUE(lines[1].count("This will take some time")) << testing::PrintToString(lines[1]);
    EXPECT_EQ(bar, 1000);
    ASSERT_TRUE(dialog.WasIndexed());
    // The index's length of MPEG video ends at the last decode time.
    EXPECT_NEAR(double(dialog.GetDuration()), 6000, 160);
    // The sound: private, in the private caches folder.
    temporary = dialog.GetTemporarySoundPath();
    ASSERT_FALSE(temporary.empty());
    EXPECT_EQ(temporary.rfind(m_home + "/.cache/", 0), 0u) << temporary;
    struct stat st {};
    ASSERT_EQ(stat(temporary.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_GT(st.st_size, 0);

    Show(dialog);
    TrimTimelineControl& timeline = dialog.GetTimeline();
    ASSERT_TRUE(LTestRunUntil([&] { return timeline.thumbnails.size() >= 2; }, 30000));
    // The pictures of the timeline come from the index: red first, blue last.
    const auto colour = [](const LImageBuffer& image) {
      LImageBuffer bgra;
      if (!bgra.Allocate(LImageFormat(kLPixelFormatBGRA32, image.GetWidth(), image.GetHeight())) ||
          !bgra.ConvertFrom(image))
        return std::string("?");
      const uint8_t* p = bgra.GetData() + uint64_t(bgra.GetHeight() / 2) * bgra.GetStride() + bgra.GetWidth() / 2 * 4;
      return p[2] > 180 && p[0] < 80 ? std::string("red") : p[0] > 180 && p[2] < 80 ? std::string("blue") : "other";
    };
    EXPECT_EQ(colour(timeline.thumbnails.front()), "red");
    EXPECT_EQ(colour(timeline.thumbnails.back()), "blue");
    // And they fill the strip as painted: red on its left, blue on its right.
    const QImage strip = dialog.GetControlView(kTrimTimeline)->grab().toImage();
    const int y = (timeline.stripRect.top + timeline.stripRect.bottom) / 2;
    const QRgb left = strip.pixel(strip.width() / 10, y), right = strip.pixel(strip.width() * 9 / 10, y);
    EXPECT_TRUE(qRed(left) > 180 && qBlue(left) < 80) << std::hex << left;
    EXPECT_TRUE(qBlue(right) > 180 && qRed(right) < 80) << std::hex << right;
    if (getenv("KEEP")) dialog.GetHandle()->window()->grab().save(QString::fromStdString(m_home + "/../trim-ps.png"));
    // Play inside 2.5-3.5 s from a cursor before it.
    const int w = timeline.GetWidth();
    timeline.position = w * 5 / 12;
    dialog.OnCommand(kTrimStartButton, 0);
    timeline.position = w * 7 / 12;
    dialog.OnCommand(kTrimEndButton, 0);
    const int64_t start = dialog.GetTrimStart(), end = dialog.GetTrimEnd();
    timeline.position = 0;
    Keys(dialog.GetHandle()->window(), "key --clearmodifiers space");
    ASSERT_TRUE(LTestRunUntil([&] { return dialog.IsPlaying(); }, 30000));
    // The cursor follows the picture shown: at the start marker that is the
    // picture at or before it (25 per second), and the sound clock's first
    // block may begin up to a block before it: at most three pictures back
    // (2369 ms was seen for a start marker at 2453 ms).
    EXPECT_GE(dialog.GetCursorTime(), start - 120);
    ASSERT_TRUE(LTestRunUntil([&] { return !dialog.IsPlaying(); }, 60000));
    EXPECT_NEAR(double(dialog.GetCursorTime()), double(end), 30.0);
    EXPECT_GE(dialog.GetPlayer().GetPosition(), start) << "the player played the kept part";
    EXPECT_LE(dialog.GetPlayer().GetPosition(), end + 500) << "playback paused at the end marker";
    dialog.Destroy();
    EXPECT_TRUE(LFileExists(temporary.c_str()));
  }
  EXPECT_FALSE(LFileExists(temporary.c_str())) << "the sound file goes with the dialog";

  // The trim of 2.0-5.0 s: 75 pictures at 25 per second, red then blue.
  const std::string out = m_home + "/trimmed.mpg";
  JobRecorder job;
  ASSERT_EQ(TrimVideoFile(job, Fixture("clip.vob").c_str(), out.c_str(), 2000, 5000), 0) << job.error;
  const std::string frames =
      Trimmed(ReadCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                          "stream=nb_read_frames -of csv=p=0 '" +
                          out + "'"));
  EXPECT_NEAR(atof(frames.c_str()), 75.0, 1.0) << frames;
  const auto pixel = [&](double at) {
    return ReadCommand("ffmpeg -nostdin -v error -ss " + std::to_string(at) + " -i '" + out +
                       "' -frames:v 1 -vf scale=1:1 -f rawvideo -pix_fmt rgb24 - | od -An -tu1");
  };
  std::istringstream early(pixel(0.5)), late(pixel(2.5));
  int r = 0, g = 0, b = 0;
  ASSERT_TRUE(early >> r >> g >> b);
  EXPECT_TRUE(r > 180 && b < 80) << r << " " << g << " " << b;
  ASSERT_TRUE(late >> r >> g >> b);
  EXPECT_TRUE(b > 180 && r < 80) << r << " " << g << " " << b;
  EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
}

TEST_F(TrimX11, AFileThatCannotBeOpenedIsRefusedBeforeTheDialog) {
  WriteFile(m_home + "/broken.mp4", "not a video at all");
  TrimDialog dialog((m_home + "/broken.mp4").c_str());
  EXPECT_FALSE(dialog.Run(nullptr));
  EXPECT_FALSE(dialog.IsWindow());
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_NE(m_boxes[0].find("Could not open the video file."), std::string::npos) << m_boxes[0];
}

}  // namespace

// Trim from the list: after Save in the trim dialog the save panel offers a
// new name beside the recording (its own name numbered), never the
// recording's own; saved there, the trimmed part is a new file and the
// recording stays whole.
TEST_F(TrimX11, TheSavePanelOffersANewNameAndTheRecordingStays) {
  const std::string source = m_videos + "/first.mp4";
  ASSERT_EQ(system(("cp '" + Fixture("clip.mp4") + "' '" + source + "'").c_str()), 0);
  OpenList();
  ASSERT_EQ(Rows(), 1);
  m_panel->SelectListViewRow(MovraRecordingsPanel::kListId, 0);
  SavePanelSeen seen;
  bool answer = false;
  LFileDialogSetTestHook([&](QFileDialog& dialog) {
    seen.title = dialog.windowTitle().toStdString();
    seen.folder = dialog.directory().absolutePath().toStdString();
    const QStringList files = dialog.selectedFiles();
    seen.proposed = files.isEmpty() ? "" : files.first().toStdString();
    return answer;
  });
  struct Unhook {
    ~Unhook() { LFileDialogSetTestHook({}); }
  } unhook;
  // The trim dialog's Save, clicked once the dialog shows its timeline.
  QTimer press;
  press.setInterval(200);
  bool pressed = false;
  QObject::connect(&press, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || pressed || modal->windowTitle().isEmpty()) return;
    for (QAbstractButton* button : modal->findChildren<QAbstractButton*>())
      if (button->text() == "Save" && button->isVisible()) {
        pressed = true;
        const QPoint at = button->mapToGlobal(button->rect().center());
        LTestXdotool("mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
      }
  });
  press.start();
  m_panel->OnCommand(1046, 0);
  ASSERT_TRUE(pressed) << "no trim dialog";
  EXPECT_EQ(seen.title, "Save Trimmed Recording As...");
  EXPECT_EQ(seen.folder, m_videos);
  EXPECT_EQ(seen.proposed, m_videos + "/first_0.mp4");
  // Saved under the proposal: a new file; the recording is as it was.
  pressed = false;
  answer = true;
  const std::string before = ReadCommand("md5sum < '" + source + "'");
  m_panel->OnCommand(1046, 0);
  ASSERT_TRUE(pressed);
  ASSERT_TRUE(LFileExists((m_videos + "/first_0.mp4").c_str()));
  EXPECT_EQ(Trimmed(ReadCommand("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + m_videos +
                                "/first_0.mp4'")),
            "video\naudio");
  EXPECT_EQ(ReadCommand("md5sum < '" + source + "'"), before);
  EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
}
