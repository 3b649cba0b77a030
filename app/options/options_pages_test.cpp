// The pages of the Options sheet (offscreen Qt): each page made in a sheet
// of its own (adding it makes its window and reads its settings), its controls set as a user would leave them, then its
// OK.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "app/options/app_settings.h"
#include "app/options/options_audio_page.h"
#include "app/options/options_behaviour_pages.h"
#include "app/options/options_dialog.h"
#include "app/options/options_output_pages.h"
#include "app/options/options_video_page.h"
#include "app/options/output_naming.h"
#include "core/os/display.h"
#include "core/os/login_item.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/pages.h"
#include "gui/window/window_test_app.h"

namespace {

// A missing key and a key stored as empty text both come back as "", so a comparison with "" holds
// for either.
std::string Setting(const char* section, const char* key) {
  char text[260] = {};
  _LUserSettingGetString(section, key, "", text);
  return text;
}

// A failed ASSERT leaves only this helper: the test is marked as failed but goes on with its next
// line.
void Store(const char* section, const char* key, const char* value) {
  ASSERT_TRUE(LUserSettingSetString(section, key, value));
}

// Every file under the folder, read as text and joined.
std::string ReadAllFiles(const std::string& folder) {
  // The folder goes into a shell command between single quotes, so its path must hold none itself.
  // The contents are joined without separators, which is enough for a search for one text.
  return movra_testing::ReadCommand("find '" + folder + "' -type f -exec cat {} +");
}

// Stands in for the main window: it answers from longestTask and keeps what the pages tell it. The
// index starts at -1 because 0 would be a real choice.
class RecordingHost : public MovraOptionsHost {
 public:
  // Strictly longer: a task of exactly ms does not count, and with longestTask at 0 no positive
  // limit is exceeded.
  bool HasScheduledTaskLongerThan(int64_t ms) override { return longestTask > ms; }
  void OnRecordingFormatChosen(int index, const char* text) override {
    chosenIndex = index;
    chosenText = text;
  }
  void SetSoundEnabled(bool on) override { soundEnabled = on; }
  int64_t longestTask = 0;
  int chosenIndex = -1;
  std::string chosenText;
  bool soundEnabled = false;
};

// Each test starts with an empty home of its own, so a key reads as "" until the test or the page
// stores it.
class OptionsPagesTest : public ::testing::Test {
 protected:
  // The new home comes before the first Store, which would otherwise write into the home of the
  // test before. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    LTestApp();
    home = movra_testing::MakeFreshHome("movra-options-pages");
    ASSERT_FALSE(home.empty());
    LSettingSetDomain(kLSettingApplicationDomain);
    // The variants with the example names, the countdown row without the
    // tray-click option, and the preview option.
    Store("Software", "SVar", "DdcxVBAuMOVRAShowpreviewv2onMOVRANotifycamaudioon");
  }
  std::string home;
};

// The results are 0 for an accepted time, 1 for text that is not h:mm:ss and 2 for a time outside
// 2 seconds to 10 hours. An empty part counts as zero, so "1::00" is 1 * 3600000 ms. "90:00" has
// one colon too few, and "1:60:00" has too many minutes.
TEST(MaxRecordingTime, ParsesHoursMinutesSeconds) {
  const struct {
    const char* text;
    int result;
    int64_t ms;
  } cases[] = {
      {"1:30:00", 0, 5400000}, {"0:00:02", 0, 2000}, {"1::00", 0, 3600000}, {"10:00:00", 0, 36000000},
      {"0:00:01", 2, 1000},    {"10:00:01", 2, 0},   {"90:00", 1, 0},       {"1:60:00", 1, 0},
      {"1:5:7:0", 1, 0},       {"", 1, 0},           {"1:00:0x", 1, 0},     {"99999999999:00:00", 2, 0},
  };
  for (const auto& c : cases) {
    int64_t ms = 0;
    EXPECT_EQ(ParseMaxRecordingTime(c.text, &ms), c.result) << c.text;
    // A refused case with ms 0 in the table leaves the time unchecked. "0:00:01" is refused too,
    // but its 1000 ms must still be handed back.
    if (c.result == 0 || c.ms) {
      EXPECT_EQ(ms, c.ms) << c.text;
    }
  }
}

// One page goes through several refusals before it is accepted, so each step also shows that a
// refusal leaves the page usable for the next try.
TEST_F(OptionsPagesTest, RecordPageStoresTheTimeAndRefusesWhatIsOutOfRange) {
  RecordingHost host;
  bool changed = false;
  OptionsRecordPage page(&changed, &host);
  LPropertySheet sheet;  // made after the page: goes first
  sheet.AddPage(&page, OptionsRecordPageGenData(), "Page");
  page.SetEditText(OptionsRecordPage::kTime, "0:00:01");
  EXPECT_FALSE(page.OnOK());
  EXPECT_EQ(page.lastBubble, "Maximum recording time must be between 2 seconds to 10 hours.");
  // Nothing was stored by the refused OK, not even the time that could be parsed.
  EXPECT_EQ(Setting("Settings", "MaxTimeMilliSeconds"), "");
  page.SetEditText(OptionsRecordPage::kTime, "90:00");
  EXPECT_FALSE(page.OnOK());
  EXPECT_EQ(page.lastBubble, "Please enter a valid maximum recording time.");

  // A scheduled recording of two hours needs "Create new recording".
  host.longestTask = 7200000;
  // One hour is 3600000 ms and the task lasts 7200000, so the time is valid by itself and only the
  // schedule stands against it.
  page.SetEditText(OptionsRecordPage::kTime, "1:00:00");
  EXPECT_FALSE(page.OnOK());
  EXPECT_NE(page.lastBubble.find("longer than 01:00:00 (h:mm:ss)"), std::string::npos) << page.lastBubble;
  page.SetCheck(OptionsRecordPage::kStop, false);
  page.SetCheck(OptionsRecordPage::kContinue, true);
  // At 5400000 ms the limit is still shorter than the task, so it is the switch from kStop to
  // kContinue that lets this time pass.
  page.SetEditText(OptionsRecordPage::kTime, "1:30:00");
  page.SetCheck(OptionsRecordPage::kMinimize, false);
  page.SetCheck(OptionsRecordPage::kQuickStop, true);
  page.SetCheck(OptionsRecordPage::kNoPlayNotice, true);
  EXPECT_TRUE(page.OnOK());
  EXPECT_EQ(Setting("Settings", "MaxTimeMilliSeconds"), "5400000");
  EXPECT_EQ(Setting("Settings", "StopReachMaxTime"), "0");
  // kQuickStop was checked and the key holds "0": this box and kNoPlayNotice are stored inverted.
  EXPECT_EQ(Setting("Settings", "QuickStopTray"), "0");
  EXPECT_EQ(Setting("Settings", "PlayVideoNotification"), "0");
  EXPECT_TRUE(changed);
}

// The same page gets OK twice, first to make the autostart entry and then to take it away again.
TEST_F(OptionsPagesTest, OtherPageStoresTheInvertedNoticeAndAValidAutostartEntry) {
  OptionsOtherPage page;
  LPropertySheet sheet;  // made after the page: goes first
  sheet.AddPage(&page, OptionsOtherPageGenData(), "Page");
  // Nothing is stored yet, so the unchecked box shows the default. Checking it must store "0",
  // because the key says whether to warn while the box says not to.
  EXPECT_FALSE(page.GetCheck(OptionsOtherPage::kTimeLapseNotice));
  page.SetCheck(OptionsOtherPage::kTimeLapseNotice, true);
  page.SetCheck(OptionsOtherPage::kRunAtLogin, true);
  EXPECT_TRUE(page.OnOK());
  EXPECT_EQ(Setting("Settings", "WarnFrameCaptureRate"), "0");
  EXPECT_EQ(Setting("Settings", "ShowRecordingPreview"), "1");
  // Without an entry the validator below would have no file to look at, so the test stops here.
  ASSERT_TRUE(LLaunchAtLoginIsEnabled());
  const std::string entry = home + "/.config/autostart";
  int status = -1;
  // The validator's messages go to standard error; 2>&1 brings them into the report that a failure
  // prints.
  const std::string report = movra_testing::ReadCommand("desktop-file-validate " + entry + "/*.desktop 2>&1", &status);
  EXPECT_EQ(status, 0) << report;
  page.SetCheck(OptionsOtherPage::kRunAtLogin, false);
  EXPECT_TRUE(page.OnOK());
  EXPECT_FALSE(LLaunchAtLoginIsEnabled());
}

// Starts one camera above the limit of ten, to see both the loading and the saving cut the list.
TEST_F(OptionsPagesTest, NetworkCameraListKeepsTenAndPasswordsOutOfTheClear) {
  Store("NetworkCamera", "Count", "11");
  for (int k = 1; k <= 11; k++) {
    const std::string url = "rtsp://cam" + std::to_string(k) + ".example:554/live";
    Store("NetworkCamera", ("Item " + std::to_string(k)).c_str(),
          ("KOVIPCamrCapture&url=" + url + "&user=u" + std::to_string(k)).c_str());
  }
  bool changed = false;
  OptionsSharedState shared;
  OptionsVideoPage page(&changed, nullptr, &shared, false);
  LPropertySheet sheet;  // made after the page: goes first
  sheet.AddPage(&page, OptionsVideoPageGenData(), "Page");
  // The page reads Item 1 to Item 10 and leaves out the eleventh.
  ASSERT_EQ(page.cameras.size(), 10u);

  page.SetCheck(OptionsVideoPage::kScreen, false);
  page.SetCheck(OptionsVideoPage::kNetwork, true);
  // Without "://" the text has no scheme, so OK must refuse it before any camera is saved.
  page.SetComboBoxText(OptionsVideoPage::kUrl, "cam.example/live");
  EXPECT_FALSE(page.OnOK());
  EXPECT_EQ(page.lastBubble, "URL is invalid. Please try again.");

  // This URL is not in the list and goes to its front. That makes eleven cameras, of which the
  // first ten are saved, so cam10 drops out and Count stays at 10.
  page.SetComboBoxText(OptionsVideoPage::kUrl, "http://new.example:8080/video.mjpg");
  // The blanks around the name must be gone in the saved camera, which is checked below as
  // "admin".
  page.SetEditText(OptionsVideoPage::kUser, "  admin ");
  page.SetEditText(OptionsVideoPage::kPassword, "p4ss!");
  ASSERT_TRUE(page.OnOK()) << page.lastBubble;
  EXPECT_EQ(Setting("NetworkCamera", "Count"), "10");
  EXPECT_EQ(Setting("Settings", "CaptureMode"), "1");
  // Count was 11 before, so the save also has to clear the item that lies beyond the limit.
  EXPECT_EQ(Setting("NetworkCamera", "Item 11"), "");
  EXPECT_TRUE(changed);

  // The password is nowhere in the preferences, yet reads back.
  EXPECT_EQ(ReadAllFiles(home + "/.config").find("p4ss!"), std::string::npos);
  char password[260];
  // This is the copy in section "Settings"; the loop below checks the one that belongs to the
  // camera's list entry.
  OptionsGetNetworkCameraPassword(password);
  EXPECT_STREQ(password, "p4ss!");
  bool found = false;
  for (const NetworkCameraCredentials& camera : LoadNetworkCameras())
    if (camera.url == "http://new.example:8080/video.mjpg") {
      found = true;
      EXPECT_EQ(camera.user, "admin");
      EXPECT_EQ(camera.password, "p4ss!");
    }
  EXPECT_TRUE(found);
}

// An empty URL field is the page's way to delete the camera shown, here the middle one of three so
// that the last has to move up.
TEST_F(OptionsPagesTest, ClearingTheUrlRemovesTheCameraAndRenumbers) {
  SaveNetworkCameras(
      {{"rtsp://a.example/1", "ua", "pa"}, {"rtsp://b.example/2", "ub", "pb"}, {"rtsp://c.example/3", "uc", "pc"}});
  // The stored URL makes the page show the second camera on creation, and that is the one an empty
  // field then removes.
  Store("Settings", "IPcamURL", "rtsp://b.example/2");
  Store("Settings", "CaptureMode", "1");
  bool changed = false;
  // Without shared state the page takes its mode from the stored CaptureMode, so "1" checks
  // kNetwork.
  OptionsVideoPage page(&changed, nullptr, nullptr, false);
  std::string notice;
  // With this set the notice is kept here and no message box waits for a user.
  page.seeNotice = [&](const char* text) { notice = text; };
  LPropertySheet sheet;  // made after the page: goes first
  sheet.AddPage(&page, OptionsVideoPageGenData(), "Page");
  EXPECT_TRUE(page.GetCheck(OptionsVideoPage::kNetwork));
  page.SetComboBoxText(OptionsVideoPage::kUrl, "");
  // False although the removal worked: the sheet stays open so that the user sees the list that is
  // left.
  EXPECT_FALSE(page.OnOK());
  EXPECT_EQ(notice, "Network camera rtsp://b.example/2 URL has been removed");
  const std::vector<NetworkCameraCredentials> left = LoadNetworkCameras();
  ASSERT_EQ(left.size(), 2u);
  // The third camera is now the second. Its password is stored under a numbered key of its own and
  // must have moved along with it.
  EXPECT_EQ(left[1].url, "rtsp://c.example/3");
  EXPECT_EQ(left[1].password, "pc");
  EXPECT_EQ(Setting("NetworkCamera", "Count"), "2");
  EXPECT_EQ(Setting("NetworkCamera", "Item 3"), "");
  // Set because the stored mode is the network camera; with another mode the removal alone would
  // not count as a change.
  EXPECT_TRUE(changed);
}

// "Screen Capture" is off only while the full-screen view is shown on the
// computer's only display.
TEST_F(OptionsPagesTest, ScreenCaptureIsOffUnderTheFullScreenViewOnOneDisplay) {
  struct FullScreenHost : MovraOptionsHost {
    bool IsFullScreenRecordingShown() override { return shown; }
    bool shown = false;
  };
  // Only the first case meets both conditions; each of the others lacks one of them, which is
  // enough to keep the radio enabled.
  const struct {
    bool fullScreen;
    int displays;
    bool enabled;
  } cases[] = {{true, 1, false}, {true, 2, true}, {false, 1, true}};
  for (const auto& c : cases) {
    LDisplaySetMonitorSource([&c] {
      std::vector<LDisplayMonitor> monitors(size_t(c.displays));
      // The displays lie side by side without overlap: the second one spans 1280 to 2560.
      for (int i = 0; i < c.displays; i++) monitors[size_t(i)].frame = LRectangle(i * 1280, 0, (i + 1) * 1280, 720);
      monitors[0].primary = true;
      return monitors;
    });
    FullScreenHost host;
    host.shown = c.fullScreen;
    bool changed = false;
    OptionsVideoPage page(&changed, &host, nullptr, false);
    LPropertySheet sheet;  // made after the page: goes first
    sheet.AddPage(&page, OptionsVideoPageGenData(), "Page");
    EXPECT_EQ(LIsViewEnabled(page.GetControlView(OptionsVideoPage::kScreen)), c.enabled)
        << c.fullScreen << " " << c.displays;
  }
  // The source set in the loop refers to this test's table, so it must not stay installed after
  // the test.
  LDisplaySetMonitorSource(nullptr);
}

// The refused URLs lack, in order, a scheme, a port of digits only, a host, a host without a
// blank, and a scheme before the "://".
TEST(NetworkCameraUrl, NeedsSchemeHostAndNumericPort) {
  const struct {
    const char* url;
    bool valid;
  } cases[] = {
      {"http://cam.example:8080/video.mjpg", true},
      {"rtsp://10.0.0.2/live", true},
      {"cam.example/live", false},
      {"http://cam.example:80a/x", false},
      {"http://:80/x", false},
      {"http://cam example/x", false},
      {"://cam.example/x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(OptionsIsValidUrl(c.url), c.valid) << c.url;
}

// The link and the destination differ as text, so only a comparison of the folders themselves
// finds that they are the same.
TEST_F(OptionsPagesTest, OutputPageRefusesTheDestinationAsMirrorThroughALink) {
  const std::string destination = home + "/Videos/Movra", link = home + "/mirror-link";
  ASSERT_EQ(system(("mkdir -p '" + destination + "'").c_str()), 0);
  ASSERT_EQ(symlink(destination.c_str(), link.c_str()), 0);
  RecordingHost host;
  OptionsOutputPage page(&host);
  LPropertySheet sheet;  // made after the page: goes first
  sheet.AddPage(&page, OptionsOutputPageGenData(), "Page");
  page.SetEditText(OptionsOutputPage::kFolder, destination.c_str());
  page.SetCheck(OptionsOutputPage::kMirror, true);
  page.SetEditText(OptionsOutputPage::kMirrorFolder, link.c_str());
  EXPECT_FALSE(page.OnOK());
  EXPECT_EQ(page.lastBubble,
            "Please select a folder that is different from the Destination Folder, or disable mirror recording.");
  // A missing mirror folder is refused at its own field, not at the destination's.
  page.SetEditText(OptionsOutputPage::kMirrorFolder, (home + "/missing").c_str());
  EXPECT_FALSE(page.OnOK());
  EXPECT_EQ(page.lastBubbleControl, OptionsOutputPage::kMirrorFolder);
  EXPECT_NE(page.lastBubble.find("permission"), std::string::npos);
  // The home contains the destination and is still accepted: only the very same folder is refused.
  page.SetEditText(OptionsOutputPage::kMirrorFolder, home.c_str());
  EXPECT_TRUE(page.OnOK()) << page.lastBubble;
  EXPECT_EQ(Setting("Settings", "SendFolderDir"), home);

  // A format without a token is refused and the example says so.
  page.SetEditText(OptionsOutputPage::kNameFormat, "Recording");
  EXPECT_FALSE(page.OnOK());
  EXPECT_EQ(page.lastBubble, "File name format is invalid. Please try again.");

  // Choosing a format goes to the main window at once with its index.
  const int mkv = page.FindPullDownListItem(OptionsOutputPage::kFormatList, ".mkv");
  page.SelectPullDownListItem(OptionsOutputPage::kFormatList, mkv);
  // The test sends the command of a user's choice itself. The host must hear of it here, without
  // another OK.
  page.OnCommand(OptionsOutputPage::kFormatChosen, 0);
  EXPECT_EQ(host.chosenIndex, 5);
  EXPECT_EQ(host.chosenText, ".mkv");
}

// Two tries with the same missing folder differ only in the answer, and a third must fail before
// any question.
TEST_F(OptionsPagesTest, OutputPageAsksBeforeCreatingTheDestination) {
  OptionsOutputPage page(nullptr);
  LPropertySheet sheet;  // made after the page: goes first
  sheet.AddPage(&page, OptionsOutputPageGenData(), "Page");
  const std::string folder = home + "/new-recordings";
  int asked = 0;
  // The first question gets "no" and the second "yes"; the count also shows later that no third
  // one was asked.
  page.answerQuestion = [&](const char*) { return ++asked == 2; };
  page.SetEditText(OptionsOutputPage::kFolder, folder.c_str());
  EXPECT_FALSE(page.OnOK());  // "Cancel": the stored folder comes back
  char stored[260];
  SettingsGetDefaultRecordFolder(stored);
  char field[260];
  page.GetEditText(OptionsOutputPage::kFolder, field);
  EXPECT_STREQ(field, stored);
  page.SetEditText(OptionsOutputPage::kFolder, folder.c_str());
  EXPECT_TRUE(page.OnOK());  // "Create Folder"
  EXPECT_EQ(access(folder.c_str(), F_OK), 0);
  EXPECT_EQ(Setting("FindPlay", "DefaultRecordFolder"), folder);
  page.SetEditText(OptionsOutputPage::kFolder, "relative-name");
  EXPECT_FALSE(page.OnOK());
  EXPECT_EQ(page.lastBubble, "Cannot create the specified folder. Please enter a valid folder.");
  EXPECT_EQ(asked, 2);  // refused without a question
}

// The quality list belongs to JPEG, so it has to follow the chosen type both on creation and after
// a choice.
TEST_F(OptionsPagesTest, SnapshotPageStartsWithPngAndStoresJpegQuality) {
  OptionsSnapshotPage page;
  LPropertySheet sheet;  // made after the page: goes first
  sheet.AddPage(&page, OptionsSnapshotPageGenData(), "Page");
  char text[260];
  page.GetPullDownListSelectedText(OptionsSnapshotPage::kType, text);
  EXPECT_STREQ(text, ".png");
  EXPECT_FALSE(LIsViewEnabled(page.GetControlView(OptionsSnapshotPage::kQuality)));
  // The first entry is the JPEG type, stored below as SnapshotFormat "0".
  page.SelectPullDownListItem(OptionsSnapshotPage::kType, 0);
  page.OnCommand(OptionsSnapshotPage::kType, 0);
  EXPECT_TRUE(LIsViewEnabled(page.GetControlView(OptionsSnapshotPage::kQuality)));
  page.GetPullDownListSelectedText(OptionsSnapshotPage::kQuality, text);
  EXPECT_STREQ(text, "Regular quality");
  page.SelectPullDownListItem(OptionsSnapshotPage::kQuality, 2);
  // A missing folder is asked about first, even one that cannot be made.
  int asked = 0;
  // Always true, as the count is raised before it is compared.
  page.answerQuestion = [&](const char*) { return ++asked > 0; };
  page.SetEditText(OptionsSnapshotPage::kFolder, "relative-name");
  // The output page refuses such a name without asking; here the question comes first and the
  // refusal follows the "yes".
  EXPECT_FALSE(page.OnOK());
  EXPECT_EQ(asked, 1);
  char pictures[260];
  SettingsGetSnapshotFolder(pictures);
  page.SetEditText(OptionsSnapshotPage::kFolder, pictures);
  EXPECT_TRUE(page.OnOK()) << page.lastBubble;
  EXPECT_EQ(Setting("Settings", "SnapshotFormat"), "0");
  EXPECT_EQ(Setting("Settings", "SnapshotQuality"), "2");
}

// Sound starts switched off in the settings, so the "1" found later can only come from the page.
TEST_F(OptionsPagesTest, AudioPageTurnsSoundOnWithTheSpeakerMoniker) {
  Store("Settings", "CaptureSound", "0");
  RecordingHost host;
  bool changed = false;
  OptionsAudioPage page(&changed, &host, nullptr);
  // Replaces the look for the installed device, so the result does not depend on the computer the
  // test runs on.
  page.isVirtualDeviceInstalled = [] { return true; };
  LPropertySheet sheet;  // made after the page: goes first
  sheet.AddPage(&page, OptionsAudioPageGenData(), "Page");
  page.SetCheck(OptionsAudioPage::kMicrophone, false);
  page.SetCheck(OptionsAudioPage::kSpeakers, true);
  EXPECT_TRUE(page.OnOK());
  EXPECT_EQ(Setting("Settings", "SoundMoniker"), "Movra Virtual Device");
  EXPECT_EQ(Setting("Settings", "CaptureSound"), "1");
  EXPECT_EQ(Setting("Settings", "CaptureSoundFromMouseClicks"), "0");
  EXPECT_TRUE(host.soundEnabled);
  EXPECT_TRUE(changed);
  // With microphone and speakers both off the moniker becomes empty, while CaptureSound stays at
  // "1".
  page.SetCheck(OptionsAudioPage::kSpeakers, false);
  // Stored behind the page's back: with the tone unchecked, OK must leave the interval as it is.
  Store("Settings", "IntervalSecs", "45");
  page.SetCheck(OptionsAudioPage::kIntervalTone, false);
  EXPECT_TRUE(page.OnOK());
  EXPECT_EQ(Setting("Settings", "SoundMoniker"), "");
  EXPECT_EQ(Setting("Settings", "CaptureSound"), "1");
  EXPECT_EQ(Setting("Settings", "IntervalSecs"), "45");
}

}  // namespace
