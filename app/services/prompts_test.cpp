// Run counters and prompts: the rating page at the ninth counted exit, the
// thank-you page once, and the survey comment posted to the report host on
// 127.0.0.1 only when longer than 10 bytes.
// test-labels: net
#include "app/services/prompts.h"

#include <gtest/gtest.h>

#include <string>

#include "app/services/services_common.h"
#include "app/services/services_test_support.h"
#include "gui/window/message_box.h"

namespace {

using movra_services_testing::MakerServers;
using movra_services_testing::StubBrowser;

class PromptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
                                            "Software&version=13.03&rating=3&os=Mac",
                                   0),
            0u)
      << browser.Opened();
  // An exit with a due survey counts no run; a log-out quit prompts nothing.
  ASSERT_TRUE(LUserSettingSetString("Software", "ShowSurvey", "1"));
  RecordRunDuration(0, false);
  RecordRunDuration(0, true);
  EXPECT_EQ(LUserSettingGetInt("Settings", "Runs", 0), 9);
  EXPECT_TRUE(LServicesFlag("Software", "ShowSurveyNow"));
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

TEST_F(PromptsTest, ASurveyCommentOfTenBytesIsNotSentElevenAre) {
  EXPECT_FALSE(SurveySubmitComment("0123456789"));
  EXPECT_EQ(servers.CountRequests("POST /cgi-bin/report.exe"), 0);
  EXPECT_TRUE(SurveySubmitComment("0123456789 "));
  EXPECT_EQ(servers.CountRequests("POST /cgi-bin/report.exe"), 1);
  EXPECT_EQ(servers.Post(1).rfind("software=Movra&version=13.03&report=COMMENT&text=COMMENT-0123456789%20"
                                  "&language=en&platform=Mac",
                                  0),
            0u)
      << servers.Post(1);
}

}  // namespace
