// Run counters and prompts: the rating page at the ninth counted exit, the
// thank-you page once, and the survey comment posted to the report host on
// 127.0.0.1 only when longer than 10 bytes.
// test-labels: net
#include "app/services/prompts.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <string>
#include <vector>

#include "app/services/like_survey.h"
#include "app/services/services_common.h"
#include "app/services/services_test_support.h"
#include "app/services/web_links.h"
#include "core/os/login_item.h"
#include "core/settings/shared_settings.h"
#include "core/text/date_time.h"
#include "gui/window/message_box.h"
#include "gui/window/window_test_app.h"

namespace {

using movra_services_testing::MakerServers;
using movra_services_testing::StubBrowser;

class PromptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp();
    movra_testing::MakeFreshHome("movra-prompts");
    setenv("MOVRA_SECRET_SERVICE", "0", 1);
    LSettingSetDomain(kLSettingApplicationDomain);
    ASSERT_TRUE(servers.Start());
    ASSERT_TRUE(browser.Install());
    prefix = "https://localhost:" + std::to_string(servers.server.port);
  }
  void TearDown() override { LCommandLinkDialog::testHook = nullptr; }
  MakerServers servers;
  StubBrowser browser;
  std::string prefix;
};

TEST_F(PromptsTest, TheNinthCountedExitAsksForARating) {
  ASSERT_TRUE(LUserSettingSetString("Settings", "Thanks", "1"));
  ASSERT_TRUE(LUserSettingSetString("Settings", "Runs", "7"));
  int asked = 0;
  LCommandLinkDialog::testHook = [&](LCommandLinkDialog& dialog) {
    ++asked;
    EXPECT_STREQ(dialog.title, "Rate Movra");
    return 5002;  // "It Needs Work"
  };
  RecordRunDuration(0, false);  // the eighth
  EXPECT_EQ(asked, 0);
  RecordRunDuration(0, false);  // the ninth
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(LUserSettingGetInt("Settings", "Runs", 0), 9);
  ASSERT_TRUE(browser.WaitForLines(1));
  EXPECT_EQ(browser.Opened().rfind(prefix + "/software/rateit.html?software=Movra&appname=Movra%20Video%20Capture%20"
                                            "Software&version=13.03&rating=3&os=Linux&lang=en",
                                   0),
            0u)
      << browser.Opened();
  // An exit with a due survey shows it and counts no run; a log-out quit
  // prompts nothing.
  ASSERT_TRUE(LUserSettingSetString("Software", "ShowSurvey", "1"));
  bool surveyShown = false;
  LTestScript([] { return QApplication::activeModalWidget() != nullptr; }, {[&] {
                surveyShown = QApplication::activeModalWidget()->windowTitle() == "Rate Movra";
                QApplication::activeModalWidget()->close();
              }});
  RecordRunDuration(0, false);
  EXPECT_TRUE(surveyShown);
  RecordRunDuration(0, true);
  EXPECT_EQ(LUserSettingGetInt("Settings", "Runs", 0), 9);
  EXPECT_FALSE(LServicesFlag("Software", "ShowSurvey"));
  EXPECT_FALSE(LServicesFlag("Software", "ShowSurveyNow")) << "its first page deletes it";
}

TEST_F(PromptsTest, TheThankYouPageOpensOnceAndCancelOpensNoRating) {
  LCommandLinkDialog::testHook = [](LCommandLinkDialog&) { return -1; };
  ASSERT_TRUE(LUserSettingSetString("Settings", "Runs", "8"));
  RecordRunDuration(0, false);
  RecordRunDuration(0, false);
  ASSERT_TRUE(browser.WaitForLines(1));
  // The thank-you page only: the rating was cancelled.
  LSleepMs(200);
  const std::string opened = browser.Opened();
  EXPECT_EQ(opened.rfind(prefix + "/software/thanks.html?software=Movra", 0), 0u) << opened;
  EXPECT_EQ(std::count(opened.begin(), opened.end(), '\n'), 1);
}

// Without the maker's hosts (the built-in state) the first quit opens no
// thank-you page and sends nothing; the flag is still spent, so a host set
// later does not bring the page up at a later quit.
TEST_F(PromptsTest, WithoutHostsTheFirstQuitOpensNothing) {
  for (const char* key : {"MainWebHost", "SecureWebHost", "ReportHost", "CompanyWebHost"})
    ASSERT_TRUE(LUserSettingDeleteItem("Services", key));
  LCommandLinkDialog::testHook = [](LCommandLinkDialog&) { return -1; };
  RecordRunDuration(0, false);
  EXPECT_TRUE(LServicesFlag("Settings", "Thanks"));
  // A page opened afterwards is the first and only line the browser saw.
  servers.PointHostsHere();
  OpenNewsletterPage();
  ASSERT_TRUE(browser.WaitForLines(1));
  LSleepMs(200);
  const std::string opened = browser.Opened();
  EXPECT_EQ(opened.rfind(prefix + "/software/newsletter.html", 0), 0u) << opened;
  EXPECT_EQ(std::count(opened.begin(), opened.end(), '\n'), 1) << opened;
  EXPECT_EQ(servers.Requests(), "");
}

TEST_F(PromptsTest, ASurveyCommentOfTenBytesIsNotSentElevenAre) {
  EXPECT_FALSE(SurveySubmitComment("0123456789"));
  EXPECT_EQ(servers.CountRequests("POST /cgi-bin/report.exe"), 0);
  EXPECT_TRUE(SurveySubmitComment("0123456789 "));
  EXPECT_EQ(servers.CountRequests("POST /cgi-bin/report.exe"), 1);
  EXPECT_EQ(servers.Post(1).rfind("software=Movra&version=13.03&report=COMMENT&text=COMMENT-0123456789%20"
                                  "&language=en&platform=Linux",
                                  0),
            0u)
      << servers.Post(1);
}

// The thanks-for-the-week page opens once, only from day 7 to day 14 after
// the installation.
TEST_F(PromptsTest, TheWeekPageOpensOnceInsideItsWeek) {
  const int64_t installed = 1790000000;
  ASSERT_TRUE(LServicesSetInt64("Settings", "InstallDate", installed));
  const struct {
    int64_t after;
    bool opens;
  } cases[] = {{604799, false}, {1209600, false}, {604800, true}, {900000, false}};
  for (const auto& c : cases) {
    LServicesSetClock([&] { return installed + c.after; });
    EXPECT_EQ(ShowThanksForTheWeekPage(), c.opens) << c.after;
  }
  LServicesSetClock(nullptr);
  ASSERT_TRUE(browser.WaitForLines(1));
  EXPECT_EQ(browser.Opened().rfind(prefix + "/software/thanksfortheweek.html?software=Movra", 0), 0u)
      << browser.Opened();
}

// "RelatedRuns" counts exits in the shared settings and stops at 4.
TEST_F(PromptsTest, RelatedRunsStopAtFour) {
  static int offers = 0;
  offers = 0;
  LSetOptionalExtrasOffer([] { ++offers; });
  ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "CFRc"));
  for (int i = 0; i < 6; i++) {
    CountRelatedRuns();
    // The optional programs are offered at the fourth exit only.
    EXPECT_EQ(offers, i < 3 ? 0 : 1) << "exit " << i + 1;
  }
  LSetOptionalExtrasOffer(nullptr);
  EXPECT_EQ(LSharedSettingGetInt("Settings", "RelatedRuns", -1), 4);
}

// Nothing can be fetched without the hosts the programs come from: the
// fourth exit counts but offers nothing.
TEST_F(PromptsTest, NoOfferAtTheFourthExitWithoutAHostToFetchFrom) {
  static int offers = 0;
  LSetOptionalExtrasOffer([] { ++offers; });
  ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "CFRc"));
  const struct {
    const char* unset[2];
    int offers;
  } cases[] = {
      {{"UpdateHost", nullptr}, 0},
      {{"CompanyWebHost", "MainWebHost"}, 0},
      {{"CompanyWebHost", nullptr}, 1},
      {{nullptr, nullptr}, 1},
  };
  for (const auto& c : cases) {
    servers.PointHostsHere();
    for (const char* key : c.unset) {
      if (key) {
        ASSERT_TRUE(LUserSettingSetString("Services", key, ""));
      }
    }
    ASSERT_TRUE(LSharedSettingSetString("Settings", "RelatedRuns", "3"));
    offers = 0;
    CountRelatedRuns();
    EXPECT_EQ(offers, c.offers) << (c.unset[0] ? c.unset[0] : "none unset");
    EXPECT_EQ(LSharedSettingGetInt("Settings", "RelatedRuns", -1), 4);
  }
  LSetOptionalExtrasOffer(nullptr);
}

// A log-out quit before the thank-you page turns launch at login on; the
// start at the next login shows the page and turns it off again.
TEST_F(PromptsTest, ALogOutQuitLeavesTheThankYouPageToTheNextLogin) {
  ASSERT_FALSE(LLaunchAtLoginIsEnabled());
  ArmThanksAtNextLogin();
  EXPECT_TRUE(LLaunchAtLoginIsEnabled());
  EXPECT_TRUE(LServicesFlag("Settings", "MacLaunchAtLogin"));
  ShowThanksAtStart();
  EXPECT_FALSE(LLaunchAtLoginIsEnabled());
  EXPECT_FALSE(LServicesFlag("Settings", "MacLaunchAtLogin"));
  EXPECT_TRUE(LServicesFlag("Settings", "Thanks"));
  ASSERT_TRUE(browser.WaitForLines(1));
  EXPECT_EQ(browser.Opened().rfind(prefix + "/software/thanks.html?", 0), 0u) << browser.Opened();
  // Shown once: the next log-out quit arms nothing.
  ArmThanksAtNextLogin();
  EXPECT_FALSE(LLaunchAtLoginIsEnabled());
}

// With "FG5h" on, the thank-you page schedules the survey's start: 45 s
// ahead (and "ShowSurveyNow") for an even quotient, two days for an odd
// one, nothing when the time is not a multiple of the divisor (2, or 10 for
// a build older than 21 days).
TEST_F(PromptsTest, TheThankYouPageSchedulesTheSurvey) {
  ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "FG5h"));
  std::vector<int64_t> launches;
  LSurveyAgent agent;
  agent.install = [&](int64_t at) {
    launches.push_back(at);
    return true;
  };
  LSurveySetAgent(agent);
  const int64_t built = LDateTime::GetBuildDate().value;
  const int64_t young = built + 86400 + 4 - (built + 86400) % 4;            // a multiple of 4
  const int64_t old = built + 30 * 86400 + 20 - (built + 30 * 86400) % 20;  // a multiple of 20
  const struct {
    int64_t now;
    int64_t launch;  // 0: nothing
    bool now45;
  } cases[] = {{young, young + 45, true}, {young + 2, young + 2 + 172800, false}, {young + 1, 0, false},
               {old + 2, 0, false},       {old + 10, old + 10 + 172800, false},   {old, old + 45, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    launches.clear();
    (void)LUserSettingDeleteItem("Software", "ShowSurveyNow");
    LServicesSetClock([&] { return c.now; });
    ScheduleSurveyAfterThanks();
    EXPECT_EQ(launches, c.launch ? std::vector<int64_t>{c.launch} : std::vector<int64_t>{});
    EXPECT_EQ(LServicesFlag("Software", "ShowSurveyNow"), c.now45);
  }
  LServicesSetClock(nullptr);
  LSurveySetAgent({});
}

}  // namespace
