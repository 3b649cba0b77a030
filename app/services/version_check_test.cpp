// The version document and the start-up and manual checks against the
// update server on 127.0.0.1.
// test-labels: net
#include "app/services/version_check.h"

#include <gtest/gtest.h>

#include <string>

#include "app/services/services_common.h"
#include "app/services/services_test_support.h"
#include "core/os/startup.h"
#include "gui/window/message_box.h"

namespace {

using movra_services_testing::MakerServers;

TEST(VersionDocument, Reading) {
  // version and info are expected for failed rows too, because the parser stores what it has read
  // before it meets a missing key. An empty download at the very end of the text gives 2, but one
  // followed by "&more" is accepted. "abc" reads as version 0 without being an error.
  const struct {
    const char* text;
    int result;
    double version;
    const char* info;
  } cases[] = {
      {"version=13.04&info=https://i/new.html&download=https://d/x.zip", 0, 13.04, "https://i/new.html"},
      {"version=13.03&info=https://i&download=x", 0, 13.03, "https://i"},
      {"junk version=13.10&junk&info=page&more&download=d", 0, 13.10, "page"},
      {"version=13.04&info=https://i&download=", 2, 13.04, "https://i"},
      {"version=13.04&info=https://i&download=&more", 0, 13.04, "https://i"},
      {"version=13.04&download=x", 2, 13.04, ""},
      {"info=x&download=y", 2, 0, ""},
      {"version=", 2, 0, ""},
      {"version=abc&info=i&download=d", 0, 0, "i"},
      // The keys are found in order: an "info=" before "version=" is not read.
      {"info=a&version=1&download=d", 2, 1, ""},
  };
  for (const auto& c : cases) {
    // A new object for each row, so that a value left from the row before cannot pass for one just
    // read.
    VersionCheckInfo info;
    EXPECT_EQ(VersionCheckParse(c.text, &info), c.result) << c.text;
    EXPECT_DOUBLE_EQ(info.version, c.version) << c.text;
    EXPECT_EQ(info.info, c.info) << c.text;
  }
}

// Runs the checks against a local server with a fixed clock and without a progress dialog. Tests
// change now, the build date and the system version to choose the path through the start-up check.
class VersionCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The home and the settings domain come before the server, because Start stores the host
    // settings.
    movra_testing::MakeFreshHome("movra-version");
    setenv("MOVRA_SECRET_SERVICE", "0", 1);
    LSettingSetDomain(kLSettingApplicationDomain);
    ASSERT_TRUE(servers.Start());
    // Runs the task directly within the call, so the result and the fetched data are ready when
    // LServicesRunTask returns.
    LServicesSetTaskRunner([](const char*, const LServicesTask& task) {
      movra_net_testing::StoppableJob job;
      return task(job);
    });
    // The clock reads the member at each call, so a test moves time by assigning to now.
    LServicesSetClock([this] { return now; });
    SetArguments({"movra"});
  }
  // These overrides belong to the process, not to the fixture, and the clock refers to this
  // object: left in place, it would point to a destroyed fixture. Empty and zero bring back the
  // real sources.
  void TearDown() override {
    LServicesSetOSVersion("");
    LServicesSetTaskRunner(nullptr);
    LServicesSetClock(nullptr);
    LServicesSetBuildDate(0);
    LMessageBoxSetTestHook(nullptr);
  }
  static void SetArguments(std::vector<const char*> args) {
    std::vector<char*> argv;
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    // Ends the list with a null pointer, as the arguments of main end.
    argv.push_back(nullptr);
    LUnixAppCopyCommandLineArguments(int(args.size()), argv.data());
  }
  // Counts requests that reached the server, including those for a document that is not there.
  int Fetches() const { return servers.CountRequests("GET /versions/movra_mac.txt"); }

  int64_t now = 1767225600;  // 2026-01-01
  MakerServers servers;
};

TEST_F(VersionCheckTest, OnlineVersionIsStoredTruncated) {
  // 10.03 has no exact binary form, and times 100 it comes out just below 1003, so the cut leaves
  // 1002. The version handed to the caller is still 10.03.
  const struct {
    const char* version;
    double expected;
    const char* stored;
  } cases[] = {{"13.04", 13.04, "1304"}, {"10.03", 10.03, "1002"}};
  for (const auto& c : cases) {
    // The 1304 stored by the first row is newer than 13.03 and would answer the second row without
    // a request. The first round has nothing to delete, hence the "|| true".
    ASSERT_TRUE(LUserSettingDeleteItem("Settings", "NewerVersion") || true);
    servers.Put("/versions/movra_mac.txt", std::string("version=") + c.version + "&info=https://i&download=d");
    double online = 0;
    EXPECT_EQ(VersionCheckGetOnlineVersion(&online), 0);
    EXPECT_DOUBLE_EQ(online, c.expected);
    char stored[260];
    _LUserSettingGetString("Settings", "NewerVersion", "", stored);
    EXPECT_STREQ(stored, c.stored);
  }
}

TEST_F(VersionCheckTest, AStoredNewerVersionAnswersWithoutARequest) {
  ASSERT_TRUE(LUserSettingSetString("Settings", "NewerVersion", "1310"));
  double online = 0;
  EXPECT_EQ(VersionCheckGetOnlineVersion(&online), 0);
  EXPECT_DOUBLE_EQ(online, 13.10);
  EXPECT_EQ(Fetches(), 0);
  // A stored version that is not newer asks the server.
  ASSERT_TRUE(LUserSettingSetString("Settings", "NewerVersion", "1303"));
  // No document was put on the server, so the request is made and fails with 2.
  EXPECT_EQ(VersionCheckGetOnlineVersion(&online), 2);  // nothing published
  EXPECT_EQ(Fetches(), 1);
}

// Without an update server the check says so and asks nothing of any
// server, by hand or at start-up.
TEST_F(VersionCheckTest, WithoutAnUpdateServerTheCheckIsNotAvailable) {
  servers.Put("/versions/movra_mac.txt", "version=13.04&info=https://i&download=d");
  ASSERT_TRUE(LUserSettingDeleteItem("Services", "UpdateHost"));
  int ran = 0;
  // Counts tasks without running them. The document does exist on the server, so zero tasks and
  // zero requests can only come from the missing host.
  LServicesSetTaskRunner([&](const char*, const LServicesTask&) { return ++ran, 2; });
  std::vector<std::string> texts;
  LMessageBoxSetTestHook([&](LMessageBoxInfo& info) {
    texts.push_back(info.messageText + std::string("|") + info.informativeText.GetText());
    return 1;
  });
  VersionCheckManual(nullptr);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("not available"), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find("UpdateHost"), std::string::npos) << texts[0];
  // 730 days are past the 18 months, so the start-up check gets as far as asking for the online
  // version.
  LServicesSetBuildDate(now - 2 * 365 * 86400);
  EXPECT_TRUE(VersionCheckAtStartup(false));
  // Still only the message of the manual check: at start-up a missing host is passed over
  // silently.
  EXPECT_EQ(texts.size(), 1u);
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(Fetches(), 0);
}

TEST_F(VersionCheckTest, StartUpChecksAnOldBuildOnceForTheSystem) {
  // The program's own version: the fetch succeeds, but there is nothing newer to ask about. What
  // it leaves in "NewerVersion" is not newer either, so it does not replace a later request.
  servers.Put("/versions/movra_mac.txt", "version=13.03&info=https://i&download=d");
  LServicesSetBuildDate(now - 2 * 365 * 86400);
  int asked = 0;
  LMessageBoxSetTestHook([&](LMessageBoxInfo&) { return ++asked, 2; });
  // The running system's version, as os-release names it.
  LServicesSetOSVersion("22.04");
  EXPECT_TRUE(VersionCheckAtStartup(false));
  EXPECT_EQ(Fetches(), 1);
  EXPECT_EQ(LUserSettingGetInt("Settings", "OSCheck", 0), 2204);
  // The same system again: no check.
  EXPECT_TRUE(VersionCheckAtStartup(false));
  EXPECT_EQ(Fetches(), 1);
  // An upgraded system checks once more.
  LServicesSetOSVersion("24.04");
  EXPECT_TRUE(VersionCheckAtStartup(false));
  EXPECT_EQ(Fetches(), 2);
  EXPECT_EQ(LUserSettingGetInt("Settings", "OSCheck", 0), 2404);
  EXPECT_TRUE(VersionCheckAtStartup(false));
  EXPECT_EQ(Fetches(), 2);
  // A system without a version number is checked until a check is stored
  // for it.
  LServicesSetOSVersion("rolling");
  EXPECT_TRUE(VersionCheckAtStartup(false));
  EXPECT_EQ(Fetches(), 3);
  // The default of -1 shows that 0 was really stored. With the setting present, the next start
  // finds its code equal and does not check.
  EXPECT_EQ(LUserSettingGetInt("Settings", "OSCheck", -1), 0);
  EXPECT_TRUE(VersionCheckAtStartup(false));
  EXPECT_EQ(Fetches(), 3);
  EXPECT_EQ(asked, 0);
}

// No date switches the start-up check off: an old build still checks years
// from now, whatever the system (no release dates are known for it).
TEST_F(VersionCheckTest, TheStartUpCheckRunsYearsFromNow) {
  servers.Put("/versions/movra_mac.txt", "version=13.03&info=https://i&download=d");
  const int64_t days[] = {1853971200,   // 2028-10-01
                          2019686400,   // 2034-01-01
                          2524608000};  // 2050-01-01
  int fetches = 0;
  for (const int64_t day : days) {
    now = day;
    // Three years before the moved clock, so the build is past 18 months on each of the days.
    LServicesSetBuildDate(now - 3 * 365 * 86400);
    // Removes what the day before stored; the system's code is the same and would prevent the next
    // check. On the first day there is nothing to delete.
    ASSERT_TRUE(LUserSettingDeleteItem("Settings", "OSCheck") || true);
    EXPECT_TRUE(VersionCheckAtStartup(false));
    EXPECT_EQ(Fetches(), ++fetches) << day;
  }
}

TEST(OSVersionCode, FromTheVersionText) {
  // The minor is added as a number, not as a decimal fraction: "3.18.4" is 318 and
  // "6.1.0-13-amd64" is 601, everything after the minor being ignored. "123456.1" is capped to
  // 9999 and gives 999901.
  const struct {
    const char* text;
    int code;
  } cases[] = {{"12", 1200},        {"22.04", 2204},       {"6.1.0-13-amd64", 601}, {"39", 3900},
               {"3.18.4", 318},     {"10.123", 1099},      {"123456.1", 999901},    {"", 0},
               {"rolling", 0},      {"-5", 0},             {".5", 0},               {"7.", 700},
               {"2024.1-rc", 202401}};
  for (const auto& c : cases) EXPECT_EQ(LServicesOSVersionCodeOf(c.text), c.code) << c.text;
  LServicesSetOSVersion("13.2");
  EXPECT_EQ(LServicesOSVersion(), "13.2");
  EXPECT_EQ(LServicesOSVersionCode(), 1302);
  // This test has no fixture to clean up after it, so it clears the override itself.
  LServicesSetOSVersion("");
  // The machine's version is not known here, so only the agreement of the two functions is
  // checked.
  EXPECT_EQ(LServicesOSVersionCode(), LServicesOSVersionCodeOf(LServicesOSVersion()));
}

TEST_F(VersionCheckTest, ANewerVersionAsksAndGetNewVersionEndsTheStart) {
  servers.Put("/versions/movra_mac.txt", "version=13.04&info=https://i&download=d");
  LServicesSetBuildDate(now - 2 * 365 * 86400);
  std::string title;
  LMessageBoxSetTestHook([&](LMessageBoxInfo& info) {
    title = info.messageText;
    return 2;  // "Maybe later"
  });
  EXPECT_TRUE(VersionCheckAtStartup(false));
  EXPECT_EQ(title, "Updated Version Available");
  // The first start stored both settings. "OSCheck" would end the second start before the
  // question, and "NewerVersion" would answer it without a request.
  ASSERT_TRUE(LUserSettingDeleteItem("Settings", "OSCheck"));
  ASSERT_TRUE(LUserSettingDeleteItem("Settings", "NewerVersion"));
  // "Get New Version" opens the product's page.
  movra_services_testing::StubBrowser browser;
  // Must come before the start below, as it puts the stub's folder first in PATH, where the opener
  // is looked up.
  ASSERT_TRUE(browser.Install());
  LMessageBoxSetTestHook([&](LMessageBoxInfo&) { return 1; });
  EXPECT_FALSE(VersionCheckAtStartup(false));
  // The stub is a process of its own and may write its line after the check has returned.
  ASSERT_TRUE(browser.WaitForLines(1));
  // Compares the whole file, so a second page opened by then would fail the test as well.
  EXPECT_EQ(browser.Opened(), "https://localhost:" + std::to_string(servers.server.port) + "/capture/index.html\n");
}

TEST_F(VersionCheckTest, NoCheckAtStartUp) {
  servers.Put("/versions/movra_mac.txt", "version=13.04&info=https://i&download=d");
  LMessageBoxSetTestHook([&](LMessageBoxInfo&) { return 2; });
  // Started at login: nothing, even for an old build.
  LServicesSetBuildDate(now - 2 * 365 * 86400);
  // The build is old enough for a check, so only the argument can hold it back.
  SetArguments({"movra", "-logon"});
  EXPECT_TRUE(VersionCheckAtStartup(false));
  // A build younger than 18 months without a crash flag.
  SetArguments({"movra"});
  // 200 days are below 18 months but above six: no check without a crash, while a crash flag leads
  // to one whatever "LastCrashCheck" says.
  LServicesSetBuildDate(now - 200 * 86400);
  EXPECT_TRUE(VersionCheckAtStartup(false));
  // Covers both starts above, the one at login and the one with the younger build.
  EXPECT_EQ(Fetches(), 0);
  // After a crash it checks and remembers when.
  ASSERT_TRUE(LUserSettingSetString("Settings", "VersionCheckAfterCrash", "1"));
  ASSERT_TRUE(LUserSettingSetString("Settings", "LastCrashCheck", "1"));
  // The hook answers 2, "Maybe later", to the question about 13.04, so the start goes on.
  EXPECT_TRUE(VersionCheckAtStartup(false));
  EXPECT_EQ(Fetches(), 1);
  EXPECT_EQ(LUserSettingGetInt("Settings", "LastCrashCheck", 0), int(now));
  // The flag is used up, so the next start is an ordinary one.
  EXPECT_FALSE(LUserSettingTestExists("Settings", "VersionCheckAfterCrash"));
}

}  // namespace
