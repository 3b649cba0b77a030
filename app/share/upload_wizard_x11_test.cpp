// The upload wizard on the X server with openbox, driven as a user drives
// it (xdotool clicks, typing, Tab and Escape), against the cloud stand-ins
// of net/testdata on 127.0.0.1: the location page, the service panels and
// their refusals, the settings and temporary files a finished run leaves,
// and the wizard as the recordings list's destination chooser.
// test-labels: x11 net
#include "app/share/upload_wizard.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QCursor>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/share/share_test_support.h"
#include "app/share/upload_pipeline.h"
#include "core/files/file.h"
#include "core/settings/settings.h"
#include "core/text/string_short.h"
#include "gui/controls/controls.h"
#include "gui/window/message_box.h"
#include "gui/window/tooltip.h"
#include "gui/window/window_test_app.h"
#include "net/cloud_test_support.h"
#include "net/google_drive.h"
#include "net/google_oauth.h"
#include "net/vimeo.h"
#include "net/youtube.h"

namespace {

using namespace movra_cloud_testing;
using movra_share_testing::StartStandInSignedIn;
using movra_testing::ReadCommand;

// The centre of a widget on the screen, clicked with the pointer.
void Click(QWidget* widget) {
  ASSERT_NE(widget, nullptr);
  const QPoint p = widget->mapToGlobal(widget->rect().center());
  // A move to where the pointer already is would keep "--sync" waiting.
  if (QCursor::pos() == p)
    LTestXdotool("click 1");
  else
    LTestXdotool("mousemove --sync " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " click 1");
}

std::string Title(LWizard& wizard) {
  LWizardPage* page = wizard.GetCurrentPage();
  return page && page->titleLabel ? page->titleLabel->text().toStdString() : "";
}

bool Visible(LWindow& window, int32_t id) {
  QWidget* view = window.GetControlView(id);
  return view && view->isVisible();
}

std::string Text(const LWindow& window, int32_t id) {
  LStringLongTemplate<char> text;
  window.GetEditTextLong(id, text);
  return text.GetText();
}

std::string ViewText(const LWindow& window, int32_t id) {
  LStringLongTemplate<char> text;
  window.GetEditViewTextLong(id, text);
  return text.GetText();
}

// The bubble tip of a panel, shown with text.
bool BubbleShows(UploadPanelBase& panel, const char* text) {
  BubbleTip& tip = panel.GetBubbleTip();
  return tip.tooltip && tip.tooltip->isShown() && panel.lastBubble == text;
}

class UploadWizardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!getenv("DISPLAY")) return;
    LTestApp("xcb");
    // YouTube and Google Drive signed in through the stand-in's consent
    // page; Dropbox and Vimeo with stored tokens.
    s_services = new CloudStandIn;
    ASSERT_EQ(StartStandInSignedIn(*s_services, "movra-wizard", s_media), "");
    ASSERT_EQ(ReadCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=320x240:r=25:d=1 -c:v libx264 "
                          "-pix_fmt yuv420p '" +
                          s_media + "/clip.mp4' 2>&1"),
              "");
    ASSERT_EQ(ReadCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=64x48 -frames:v 1 '" + s_media +
                          "/still.png' 2>&1"),
              "");
    ASSERT_TRUE(LUserSettingSetPassword("DropboxV2", "Token", "sl.dropbox-test-token"));
    ASSERT_TRUE(VimeoSaveAuth("vimeo-code", "vimeo-token-wizard"));
  }
  static void TearDownTestSuite() {
    if (!s_services) return;
    EXPECT_EQ(s_services->Leaks(), "");
    delete s_services;
    s_services = nullptr;
  }
  void SetUp() override {
    if (!s_services) GTEST_SKIP() << "needs the X server of the test services";
    s_services->Control(R"({"refresh_scope": ")" + std::string(kGoogleScopeDriveFile) + " " + kGoogleScopesYouTube +
                        R"(", "drive_list_status": 0, "yt_categories_status": 200})");
    LMessageBoxSetTestHook([this](LMessageBoxInfo& info) {
      boxes.push_back(std::string(info.messageText) + "|" + info.informativeText.GetText());
      return answers.empty() ? 1 : [this] {
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
      }();
    });
  }
  void TearDown() override { LMessageBoxSetTestHook({}); }

  // Runs the wizard; script runs once it is on the screen. A wizard the
  // script left open is cancelled.
  bool Run(ExportDialogSettings& settings, const std::function<void(LWizard&)>& script,
           const char* title = "Upload  clip.mp4") {
    QTimer::singleShot(0, [&] {
      const bool up = LTestRunUntil([] { return UploadWizardCurrent() && UploadWizardCurrent()->IsVisible(); }, 20000);
      EXPECT_TRUE(up);
      LWizard* wizard = UploadWizardCurrent();
      if (!up || !wizard) return;
      EXPECT_TRUE(LTestWaitUntilPlaced(*wizard));
      script(*wizard);
      if (wizard->IsWindow() && !wizard->IsClosing() && wizard->IsVisible())
        wizard->EndDialog(int32_t(kLCommandCancel));
    });
    return RunUploadWizard(nullptr, &settings, title);
  }
  static UploadSettingsPanel* Panel(LWizard& wizard) {
    auto* page = dynamic_cast<UploadSettingsPage*>(wizard.GetCurrentPage());
    return page ? page->panel.get() : nullptr;
  }
  static void Shot(const char* name) {
    if (const char* folder = getenv("MOVRA_SCREENSHOT_DIR"))
      ReadCommand("import -window root '" + std::string(folder) + "/" + name + ".png' 2>&1");
  }
  // The wizard was ended (its modal run returns once the script does).
  static bool Ended(LWizard& wizard) {
    return LTestRunUntil([&] { return !wizard.IsWindow() || wizard.IsClosing() || !wizard.IsVisible(); }, 30000);
  }
  static ExportDialogSettings Settings(int type, const std::string& file) {
    ExportDialogSettings settings("clip");
    settings.type = type;
    utf8strlcpy(settings.uploadFilePath, file.c_str(), sizeof settings.uploadFilePath);
    return settings;
  }
  // A temporary conversion file the wizard reserved: new, empty, 0600, in
  // the Caches folder, with the extension.
  static void ExpectFreshTemporary(const char* path, const char* extension) {
    char folder[260];
    LFile::GetTempFolder(folder);
    const std::string p = path;
    EXPECT_EQ(p.rfind(std::string(folder) + "/", 0), 0u) << p;
    EXPECT_EQ(p.substr(p.size() - strlen(extension)), extension) << p;
    struct stat st {};
    ASSERT_EQ(stat(path, &st), 0) << p;
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    unlink(path);
  }

  static CloudStandIn* s_services;
  static std::string s_media;
  std::vector<std::string> boxes;
  std::vector<int> answers;
};
CloudStandIn* UploadWizardTest::s_services;
std::string UploadWizardTest::s_media;

// A fixed Flickr target: one page, opened on the Flickr settings; "Everyone"
// checks and locks the groups; a PNG keeps its own path.
TEST_F(UploadWizardTest, FixedFlickrTargetIsOnePageAndAnImageKeepsItsPath) {
  ExportDialogSettings settings = Settings(kExportTypeFlickr, s_media + "/still.png");
  strcpy(settings.flickr.authToken, "72157-flickr-access");
  strcpy(settings.flickr.authTokenSecret, "flickr-ts");
  strcpy(settings.flickr.userId, "12@00N");
  settings.flickr.isPublic = false;
  settings.flickr.isFriend = true;
  settings.flickr.isFamily = false;
  const bool done = Run(settings, [&](LWizard& wizard) {
    EXPECT_EQ(wizard.GetCurrentIndex(), 0);
    EXPECT_EQ(Title(wizard), "Choose Flickr Settings");
    EXPECT_FALSE(Visible(wizard, kLWizardBack));
    EXPECT_TRUE(Visible(wizard, kLWizardFinish));
    char finish[260];
    wizard.GetButtonText(kLWizardFinish, finish);
    EXPECT_STREQ(finish, "Upload");
    UploadSettingsPanel* panel = Panel(wizard);
    ASSERT_NE(panel, nullptr);
    FlickrSettingsPanel& flickr = panel->flickr;
    EXPECT_TRUE(flickr.GetOuterView()->isVisible());
    EXPECT_FALSE(panel->youTube.GetOuterView()->isVisible());
    EXPECT_TRUE(flickr.GetCheck(kFlickrFriends));
    EXPECT_FALSE(flickr.GetCheck(kFlickrFamily));
    Shot("upload_wizard_flickr");
    Click(flickr.GetControlView(kFlickrEveryone));
    ASSERT_TRUE(LTestRunUntil([&] { return !flickr.GetControlView(kFlickrFamily)->isEnabled(); }));
    EXPECT_TRUE(flickr.GetCheck(kFlickrFamily));
    EXPECT_TRUE(flickr.GetCheck(kFlickrFriends));
    Click(flickr.GetControlView(kFlickrSelected));
    ASSERT_TRUE(LTestRunUntil([&] { return flickr.GetControlView(kFlickrFamily)->isEnabled(); }));
    // The groups come back as they were.
    EXPECT_TRUE(flickr.GetCheck(kFlickrFriends));
    EXPECT_FALSE(flickr.GetCheck(kFlickrFamily));
    Click(flickr.GetControlView(kFlickrTitle));
    LTestXdotool("type --delay 20 'Sunset'");
    ASSERT_TRUE(LTestRunUntil([&] { return Text(flickr, kFlickrTitle) == "Sunset"; }));
    Click(wizard.GetControlView(kLWizardFinish));
    EXPECT_TRUE(Ended(wizard));
  });
  EXPECT_TRUE(done);
  EXPECT_EQ(std::string(settings.uploadFilePath), s_media + "/still.png");
  EXPECT_STREQ(settings.flickr.title, "Sunset");
  EXPECT_FALSE(settings.flickr.isPublic);
  EXPECT_TRUE(settings.flickr.isFriend);
  EXPECT_EQ(settings.flickr.safety, 1);
}

// The location page: Next is hidden, and the Vimeo button goes straight on
// to the Vimeo settings; a password-protected video needs its password.
TEST_F(UploadWizardTest, VimeoButtonMovesOnAtOnce) {
  ExportDialogSettings settings = Settings(kExportTypeNone, s_media + "/clip.mp4");
  settings.vimeoPrivacy = 0;
  const bool done = Run(settings, [&](LWizard& wizard) {
    EXPECT_EQ(Title(wizard), "Select Upload Location");
    EXPECT_FALSE(Visible(wizard, int32_t(kLCommandOK)));
    LWizardPage* location = wizard.GetCurrentPage();
    for (int32_t id : {kUploadYouTubeButton, kUploadFlickrButton, kUploadGoogleDriveButton, kUploadDropboxButton,
                       kUploadVimeoButton})
      EXPECT_TRUE(Visible(*location, id)) << id;
    Shot("upload_wizard_location");
    Click(location->GetControlView(kUploadVimeoButton));
    ASSERT_TRUE(LTestRunUntil([&] { return wizard.GetCurrentIndex() == 1; }));
    EXPECT_EQ(Title(wizard), "Choose Vimeo Settings");
    EXPECT_EQ(settings.type, kExportTypeVimeo);
    UploadSettingsPanel* panel = Panel(wizard);
    ASSERT_NE(panel, nullptr);
    VimeoUploadPanel& vimeo = panel->vimeo;
    EXPECT_TRUE(vimeo.signedIn);
    char item[260];
    vimeo.GetPullDownListItemText(kVimeoFormat, 0, item);
    EXPECT_STREQ(item, "Auto Match Content (320 x 240)");
    vimeo.GetPullDownListItemText(kVimeoFrameRate, 0, item);
    EXPECT_STREQ(item, "Auto Match Content (25.000fps)");
    EXPECT_FALSE(Visible(vimeo, kVimeoPassword));
    // The panel lies whole inside the page: its help buttons show.
    QWidget* help = vimeo.GetControlView(kVimeoFormatHelp);
    const QPoint helpRight = help->mapTo(wizard.GetHandle(), QPoint(help->width(), 0));
    EXPECT_TRUE(help->isVisible());
    EXPECT_LT(helpRight.x(), wizard.GetHandle()->width());
    EXPECT_TRUE(wizard.GetCurrentPage()->viewItem->geometry().contains(
        help->mapTo(wizard.GetCurrentPage()->viewItem->parentWidget(), QPoint(help->width() - 1, 0))));
    Shot("upload_wizard_vimeo");
    // "People with the password" shows the password row; without a
    // password the page stays.
    vimeo.SelectPullDownListItem(kVimeoPrivacy, 3);
    vimeo.OnCommand(3102, 0);
    EXPECT_TRUE(Visible(vimeo, kVimeoPassword));
    Click(wizard.GetControlView(kLWizardFinish));
    ASSERT_TRUE(LTestRunUntil([&] { return BubbleShows(vimeo, "Password required."); }));
    EXPECT_EQ(vimeo.lastBubbleControl, kVimeoPassword);
    EXPECT_EQ(UploadWizardCurrent(), &wizard);
    EXPECT_EQ(std::string(settings.uploadFilePath), s_media + "/clip.mp4");
    Click(vimeo.GetControlView(kVimeoPassword));
    LTestXdotool("type --delay 20 'pw1'");
    ASSERT_TRUE(LTestRunUntil([&] { return Text(vimeo, kVimeoPassword) == "pw1"; }));
    Shot("upload_wizard_vimeo_password");
    Click(wizard.GetControlView(kLWizardFinish));
    EXPECT_TRUE(Ended(wizard));
  });
  EXPECT_TRUE(done);
  EXPECT_EQ(settings.type, kExportTypeVimeo);
  EXPECT_EQ(settings.vimeoWidth, 320);
  EXPECT_EQ(settings.vimeoHeight, 240);
  EXPECT_EQ(settings.vimeoVideoBitrate, 512);
  EXPECT_EQ(settings.vimeoAudioBitrate, 64);
  EXPECT_TRUE(settings.vimeoAutoDetectFrameRate);
  EXPECT_DOUBLE_EQ(settings.vimeoFrameRate, 25);
  EXPECT_EQ(settings.vimeoPrivacy, 3);
  EXPECT_STREQ(settings.vimeoPassword, "pw1");
  ExpectFreshTemporary(settings.uploadFilePath, ".mp4");
}

// YouTube: the categories come from the stand-in (assignable ones only), a
// title of 101 bytes is refused with a bubble, and a finished page fills
// the settings and leaves a fresh temporary MP4.
TEST_F(UploadWizardTest, YouTubeFillsTheSettings) {
  s_services->Control(R"({"yt_categories": [)"
                      R"({"id": "1", "snippet": {"assignable": true, "title": "Film & Animation"}},)"
                      R"({"id": "18", "snippet": {"assignable": false, "title": "Short Movies"}},)"
                      R"({"id": "22", "snippet": {"assignable": true, "title": "People & Blogs"}}]})");
  const int refreshes = atoi(s_services->Seen("refresh_count").c_str());
  const std::string signIns = s_services->Seen("auth");
  ExportDialogSettings settings = Settings(kExportTypeYouTube, s_media + "/clip.mp4");
  settings.youTubeTitle[0] = 0;
  settings.youTubeDescription = "";
  const bool done = Run(settings, [&](LWizard& wizard) {
    EXPECT_EQ(Title(wizard), "Choose YouTube Settings");
    UploadSettingsPanel* panel = Panel(wizard);
    ASSERT_NE(panel, nullptr);
    YouTubeSettingsPanel& yt = panel->youTube;
    ASSERT_TRUE(LTestRunUntil([&] { return yt.categoriesArrived; }, 60000));
    EXPECT_EQ(yt.categoryTitles, (std::vector<std::string>{"Film & Animation", "People & Blogs"}));
    EXPECT_EQ(yt.GetPullDownListCount(kYouTubeCategory), 2);
    EXPECT_TRUE(yt.GetControlView(kYouTubeCategory)->isEnabled());
    EXPECT_TRUE(Visible(yt, kYouTubeLogOut));
    char terms[260];
    yt.GetControlTextLong(kYouTubeTermsLabel, terms);
    EXPECT_STREQ(terms, "By clicking 'Upload', you agree to the:");
    // The title typed, Tab to the description.
    Click(yt.GetControlView(kYouTubeTitle));
    LTestXdotool("type --delay 20 'My clip'");
    LTestXdotool("key Tab");
    LTestXdotool("type --delay 20 'A  test'");
    ASSERT_TRUE(LTestRunUntil([&] { return ViewText(yt, kYouTubeDescription) == "A  test"; }));
    EXPECT_EQ(Text(yt, kYouTubeTitle), "My clip");
    yt.SelectPullDownListItem(kYouTubeCategory, 1);
    yt.SelectPullDownListItem(kYouTubePrivacy, 2);
    Shot("upload_wizard_youtube");
    // 101 bytes: refused at the title, the page stays.
    yt.SetEditText(kYouTubeTitle, std::string(101, 't').c_str());
    Click(wizard.GetControlView(kLWizardFinish));
    ASSERT_TRUE(LTestRunUntil([&] { return BubbleShows(yt, "Title is too long"); }));
    EXPECT_EQ(yt.lastBubbleControl, kYouTubeTitle);
    Shot("upload_wizard_youtube_bubble");
    EXPECT_EQ(UploadWizardCurrent(), &wizard);
    EXPECT_EQ(std::string(settings.uploadFilePath), s_media + "/clip.mp4");
    yt.SetEditText(kYouTubeTitle, std::string(100, 't').c_str());
    Click(wizard.GetControlView(kLWizardFinish));
    EXPECT_TRUE(Ended(wizard));
  });
  EXPECT_TRUE(done);
  EXPECT_EQ(std::string(settings.youTubeTitle), std::string(100, 't'));
  EXPECT_EQ(std::string(settings.youTubeDescription.GetText()), "A test");
  EXPECT_STREQ(settings.youTubeCategoryId, "22");
  EXPECT_EQ(settings.youTubePrivacy, 2);
  ExpectFreshTemporary(settings.uploadFilePath, ".mp4");
  // The stored sign-in was renewed; the browser was not asked.
  EXPECT_EQ(atoi(s_services->Seen("refresh_count").c_str()), refreshes + 1);
  EXPECT_EQ(s_services->Seen("auth"), signIns);
  const std::string query = s_services->SeenValue("yt_category_query");
  EXPECT_EQ(query.rfind("part=snippet&regionCode=US&key=", 0), 0u) << query;
}

// A category list that never comes: four attempts, then an empty list that
// can be opened and a disabled label; Escape cancels the wizard.
TEST_F(UploadWizardTest, CategoryFailuresAndEscape) {
  s_services->Control(R"({"yt_categories_status": 500})");
  const int before = atoi(s_services->Seen("yt_category_gets").c_str());
  ExportDialogSettings settings = Settings(kExportTypeYouTube, s_media + "/clip.mp4");
  const bool done = Run(settings, [&](LWizard& wizard) {
    YouTubeSettingsPanel& yt = Panel(wizard)->youTube;
    ASSERT_TRUE(LTestRunUntil([&] { return yt.categoriesArrived; }, 120000));
    EXPECT_EQ(yt.GetPullDownListCount(kYouTubeCategory), 0);
    EXPECT_TRUE(yt.GetControlView(kYouTubeCategory)->isEnabled());
    EXPECT_FALSE(yt.GetControlView(kYouTubeCategoryLabel)->isEnabled());
    Click(yt.GetControlView(kYouTubeTitle));
    LTestXdotool("key Escape");
    EXPECT_TRUE(Ended(wizard));
  });
  EXPECT_FALSE(done);
  EXPECT_EQ(atoi(s_services->Seen("yt_category_gets").c_str()) - before, 4);
  EXPECT_EQ(std::string(settings.uploadFilePath), s_media + "/clip.mp4");
}

// Cloud save through the recordings list's upload: the wizard as its
// chooser. "holiday" for clip.mp4 is stored as holiday.mp4 in Dropbox.
TEST_F(UploadWizardTest, DropboxNameTakesTheFilesExtension) {
  const std::string stored = s_services->folder + "/dropbox/holiday.mp4";
  unlink(stored.c_str());
  int ran = 0;
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(LTestRunUntil([] { return UploadWizardCurrent() && UploadWizardCurrent()->IsVisible(); }, 20000));
    LWizard& wizard = *UploadWizardCurrent();
    EXPECT_TRUE(LTestWaitUntilPlaced(wizard));
    ++ran;
    EXPECT_EQ(Title(wizard), "Choose Dropbox Settings");
    CloudSaveSettingsPanel& cloud = Panel(wizard)->dropbox;
    ASSERT_TRUE(LTestRunUntil([&] { return cloud.linked; }, 30000));
    EXPECT_FALSE(Visible(cloud, kCloudLink));
    EXPECT_EQ(Text(cloud, kCloudName), "clip");
    Shot("upload_wizard_dropbox");
    Click(cloud.GetControlView(kCloudName));
    LTestXdotool("key ctrl+a");
    LTestXdotool("type --delay 20 'holiday'");
    ASSERT_TRUE(LTestRunUntil([&] { return Text(cloud, kCloudName) == "holiday"; }));
    Click(wizard.GetControlView(kLWizardFinish));
    EXPECT_TRUE(Ended(wizard));
  });
  UploadSelectedFiles({s_media + "/clip.mp4"}, kExportTypeDropbox, nullptr,
                      [](LWindowHandle owner, ExportDialogSettings& s, const char* title) {
                        return RunUploadWizard(owner, &s, title);
                      });
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(ReadCommand("cmp '" + stored + "' '" + s_media + "/clip.mp4' 2>&1"), "");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("Successfully uploaded 1 of 1 files"), std::string::npos) << boxes[0];
}

// Google Drive: a name already in "Movra" keeps the page with its bubble;
// a search the service answers with 500 asks (Retry, then Cancel) and the
// page stays; nothing reaches the account.
TEST_F(UploadWizardTest, GoogleDriveTakenAndUnknownNamesKeepThePage) {
  {
    ErrorJob job;
    GoogleDriveService drive;
    ASSERT_EQ(drive.UploadFile(job, "Movra/holiday.mp4", (s_media + "/still.png").c_str(), nullptr, false, nullptr), 0)
        << job.error;
  }
  const std::string uploadsBefore = s_services->Seen("drive_uploads");
  answers = {1, 2};  // Retry, then Cancel
  int ran = 0;
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(LTestRunUntil([] { return UploadWizardCurrent() && UploadWizardCurrent()->IsVisible(); }, 20000));
    LWizard& wizard = *UploadWizardCurrent();
    EXPECT_TRUE(LTestWaitUntilPlaced(wizard));
    ++ran;
    EXPECT_EQ(Title(wizard), "Choose Google Drive Settings");
    CloudSaveSettingsPanel& cloud = Panel(wizard)->googleDrive;
    ASSERT_TRUE(LTestRunUntil([&] { return cloud.linked; }, 30000));
    Click(cloud.GetControlView(kCloudName));
    LTestXdotool("key ctrl+a");
    LTestXdotool("type --delay 20 'holiday'");
    ASSERT_TRUE(LTestRunUntil([&] { return Text(cloud, kCloudName) == "holiday"; }));
    Click(wizard.GetControlView(kLWizardFinish));
    ASSERT_TRUE(LTestRunUntil([&] { return BubbleShows(cloud, "A file with this name already exists."); }, 30000));
    EXPECT_EQ(cloud.lastBubbleControl, kCloudName);
    Shot("upload_wizard_drive_taken");
    EXPECT_EQ(UploadWizardCurrent(), &wizard);
    // The search fails: asked, retried, asked again and cancelled.
    s_services->Control(R"({"drive_list_status": 500})");
    cloud.lastBubble.clear();
    Click(cloud.GetControlView(kCloudName));
    LTestXdotool("key ctrl+a");
    LTestXdotool("type --delay 20 'trip'");
    ASSERT_TRUE(LTestRunUntil([&] { return Text(cloud, kCloudName) == "trip"; }));
    Click(wizard.GetControlView(kLWizardFinish));
    ASSERT_TRUE(LTestRunUntil([&] { return boxes.size() >= 2; }, 60000));
    LTestRunUntil([] { return false; }, 300);
    EXPECT_EQ(UploadWizardCurrent(), &wizard);
    EXPECT_EQ(Text(cloud, kCloudName), "trip");
    Click(cloud.GetControlView(kCloudName));
    LTestXdotool("key Escape");
    EXPECT_TRUE(Ended(wizard));
  });
  UploadSelectedFiles({s_media + "/clip.mp4"}, kExportTypeGoogleDrive, nullptr,
                      [](LWindowHandle owner, ExportDialogSettings& s, const char* title) {
                        return RunUploadWizard(owner, &s, title);
                      });
  EXPECT_EQ(ran, 1);
  ASSERT_EQ(boxes.size(), 2u);
  for (const std::string& box : boxes) EXPECT_NE(box.find("\"trip.mp4\""), std::string::npos) << box;
  EXPECT_EQ(s_services->Seen("drive_uploads"), uploadsBefore);
}

}  // namespace
