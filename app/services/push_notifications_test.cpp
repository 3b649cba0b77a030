// Notices: reading records, the due rules, the weekly poll of the update
// server on 127.0.0.1 and the buttons, with a stand-in browser.
// test-labels: net
#include "app/services/push_notifications.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "app/services/services_common.h"
#include "app/services/services_test_support.h"

namespace {

using movra_services_testing::MakerServers;
using movra_services_testing::StubBrowser;

// Gives each test a fresh home folder and a clock that reads now, so a test moves time by changing
// that field. The field is atomic because the client's thread reads the clock as well.
class PushNotificationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    movra_testing::MakeFreshHome("movra-notices");
    setenv("MOVRA_SECRET_SERVICE", "0", 1);
    LSettingSetDomain(kLSettingApplicationDomain);
    LServicesSetClock([this] { return now.load(); });
  }
  void TearDown() override {
    // The clock function captures this fixture, so it has to be taken out before the fixture is
    // destroyed.
    LServicesSetClock(nullptr);
    LServicesSetOSVersion("");
  }
  // Expects the line to parse, while usable is reported apart: a record can be well formed and
  // still not be meant for this program.
  static LPushNotificationData Parse(const std::string& line, bool* usable = nullptr) {
    LPushNotificationData r;
    bool u = false;
    EXPECT_TRUE(LPushNotificationParse(line, r, &u)) << line;
    if (usable) *usable = u;
    return r;
  }
  // The update server on 127.0.0.1 publishing notices, on a run that
  // shows them.
  static void Publish(MakerServers& servers, const std::string& notices) {
    // An ASSERT in a helper leaves only the helper, so after a failure here the calling test still
    // goes on.
    ASSERT_TRUE(servers.Start());
    // Start creates its thread only when Runs is above 1, so 2 is the smallest value that works.
    ASSERT_TRUE(LUserSettingSetString("Settings", "Runs", "2"));
    servers.Put("/components/notifications/movra.txt", notices);
  }
  std::atomic<int64_t> now{1767225600};  // 2026-01-01 00:00 UTC
};

TEST_F(PushNotificationsTest, ReadingRecords) {
  EXPECT_EQ(Parse("id=a&body=first&body=second").body, "second");
  EXPECT_EQ(Parse("id=a&body=two+words%21").body, "two words!");
  bool usable = true;
  // vital lists the fields a reader must know. newkey is unknown and listed, so the record is
  // unusable; in the next line it is unknown but not listed, which does no harm.
  Parse("id=a&body=x&vital=body,newkey&newkey=1", &usable);
  EXPECT_FALSE(usable);
  Parse("id=a&body=x&vital=body&newkey=1", &usable);
  EXPECT_TRUE(usable);
  Parse("id=a&body=x&vital=,newkey&newkey=1", &usable);
  EXPECT_TRUE(usable);  // an empty name ends the list
  const LPushNotificationData r =
      Parse("id=n&btn1act=install&btn1data=comp%3Dc%26key%3DProgram%26swift%3D1&btn2act=other&os=mac");
  // btn1data is a query string inside a field, so it is decoded twice: first to
  // comp=c&key=Program&swift=1, then into its own three fields.
  EXPECT_EQ(r.button1.action, 2);
  EXPECT_EQ(r.button1.key, "Program");
  EXPECT_EQ(r.button1.comp, "c");
  EXPECT_TRUE(r.button1.swift);
  // An action that is not known becomes -1, which keeps it apart from 0, the value for no button.
  EXPECT_EQ(r.button2.action, -1);
  EXPECT_EQ(r.os, 1);
  LPushNotificationData empty;
  bool u = true;
  EXPECT_FALSE(LPushNotificationParse("", empty, &u));
}

TEST_F(PushNotificationsTest, DueRules) {
  // The clock stands at the first second of 2026-01-01, so a datemin of the next day and a datemax
  // of the day before both miss. 10.9 under osmax 1015 shows that the minor is compared as a whole
  // number, 9 against 15, and not as a decimal fraction.
  const struct {
    const char* line;
    int major, minor;
    bool due;
  } cases[] = {
      {"id=a&body=x&osmin=1013", 10, 13, true},
      {"id=a&body=x&osmin=1013", 10, 15, true},
      {"id=a&body=x&osmin=1013", 11, 0, true},
      {"id=a&body=x&osmin=1013", 10, 12, false},
      {"id=a&body=x&osmax=1015", 10, 15, true},
      {"id=a&body=x&osmax=1015", 10, 9, true},
      {"id=a&body=x&osmax=1015", 11, 0, false},
      {"id=a&body=x&os=win", 14, 0, false},
      {"id=a&body=x&os=linux", 14, 0, false},
      {"id=a&body=x&os=", 14, 0, true},
      {"id=a&body=x&os=mac", 14, 0, true},
      {"id=a&body=x&appmin=1304", 14, 0, false},
      {"id=a&body=x&appmax=1303", 14, 0, true},
      {"id=a&body=x&svnmin=871378", 14, 0, false},
      {"id=a&body=x&datemin=2026-01-02", 14, 0, false},
      {"id=a&body=x&datemax=2025-12-31", 14, 0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LPushNotificationIsDue(Parse(c.line), now, c.major, c.minor), c.due)
        << c.line << " on " << c.major << "." << c.minor;
}

TEST_F(PushNotificationsTest, RemindLaterPutsANoticeOffForTwelveHours) {
  const LPushNotificationData r = Parse("id=n1&body=x");
  // Put off 11 hours ago means 39600 of the 43200 seconds have passed, so the notice still waits;
  // 13 hours are 46800, past the limit.
  LPushNotificationRemindLater("n1", now - 11 * 3600);
  EXPECT_FALSE(LPushNotificationIsDue(r, now, 14, 0));
  LPushNotificationRemindLater("n1", now - 13 * 3600);
  EXPECT_TRUE(LPushNotificationIsDue(r, now, 14, 0));
  // Viewed has no time limit: 100 days later the notice is still not due.
  LPushNotificationMarkViewed("n1", now - 100 * 86400);
  EXPECT_FALSE(LPushNotificationIsDue(r, now, 14, 0));
  // An id that would reach another key is never stored.
  LPushNotificationMarkViewed("../Settings", now);
  EXPECT_FALSE(LUserSettingTestExists("PushNotifications/../Settings", "Viewed"));
}

// Stands in for the main window. PostCommand arrives on the client's thread, so posted is guarded
// by m; shown is written by OnCommand, which the tests call on their own thread, and needs no
// lock.
class RecordingHost : public LPushNotificationHost {
 public:
  bool CanShowNotice() override { return true; }
  void PostCommand(uint32_t command) override {
    std::lock_guard<std::mutex> lock(m);
    posted.push_back(command);
  }
  void ShowNotice(const std::string& body, const std::string& b1, const std::string& b2) override {
    shown = body + "|" + b1 + "|" + b2;
  }
  bool RunRelatedProgram(const std::string&) override { return false; }
  bool WaitForPost() {
    for (int i = 0; i < 6000; ++i) {  // a guard of 60 s
      {
        // The lock is released before the sleep so that PostCommand can get in between two looks.
        std::lock_guard<std::mutex> lock(m);
        if (!posted.empty()) return true;
      }
      LSleepMs(10);
    }
    return false;
  }
  std::mutex m;
  std::vector<uint32_t> posted;
  std::string shown;
};

TEST_F(PushNotificationsTest, TheClientShowsTheFirstDueNoticeAndOpensOnlyHttpsPages) {
  MakerServers servers;
  Publish(servers, "id=old&body=Old&os=win\r\n"
                   "id=local&body=Local+file&btn1act=webpage&btn1label=Open&btn1data=file%3A%2F%2F%2Fetc%2Fpasswd\r\n"
                   "id=web&body=Web&btn1act=webpage&btn1label=Go&btn1data=https%3A%2F%2Fexample.test%2Fnews\r\n");
  StubBrowser browser;
  ASSERT_TRUE(browser.Install());
  // Each round is a new start of the program. The first skips the win record and shows the file:
  // notice; pressing its button marks it viewed, so the second round moves on to the web notice.
  for (const char* expected : {"Local file|Open|", "Web|Go|"}) {
    // The host is declared before the client and so destroyed after it, once the client's
    // destructor has joined the thread that uses the host.
    RecordingHost host;
    LPushNotificationClient client;
    client.firstWaitMs = 0;
    client.Start(&host);
    ASSERT_TRUE(host.WaitForPost());
    EXPECT_EQ(host.posted[0], 810u);
    EXPECT_TRUE(client.OnCommand(810));
    EXPECT_EQ(host.shown, expected);
    EXPECT_TRUE(client.OnCommand(811));
    // A second press does nothing.
    EXPECT_TRUE(client.OnCommand(811));
    client.Stop();
  }
  // Only the https page reached the browser; the file: notice counts as
  // viewed and the one after it was shown.
  ASSERT_TRUE(browser.WaitForLines(1));
  EXPECT_EQ(browser.Opened(), "https://example.test/news\n");
  // One download: the second start read the local copy.
  EXPECT_EQ(servers.CountRequests("GET /components/notifications/movra.txt"), 1);
}

// The system bounds of a notice are compared with the running system's
// version, the one the program reports as "osver".
TEST_F(PushNotificationsTest, SystemBoundsReadTheRunningSystemsVersion) {
  MakerServers servers;
  Publish(servers,
          "id=older&body=Before+12&osmax=1199\r\nid=newer&body=From+13&osmin=1300\r\n"
          "id=twelve&body=Twelve&osmin=1200&osmax=1299\r\n");
  const struct {
    const char* version;
    const char* shown;
  } cases[] = {{"12", "Twelve||"}, {"11.4", "Before 12||"}, {"13.1", "From 13||"}};
  // The versions fall in the ranges as 1200, 1104 and 1301. No button is pressed, so no notice is
  // marked viewed and each round chooses among all three records.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    LServicesSetOSVersion(c.version);
    RecordingHost host;
    LPushNotificationClient client;
    client.firstWaitMs = 0;
    client.Start(&host);
    ASSERT_TRUE(host.WaitForPost());
    EXPECT_TRUE(client.OnCommand(810));
    EXPECT_EQ(host.shown, c.shown);
    client.Stop();
  }
}

TEST_F(PushNotificationsTest, APollWithinAWeekReadsTheLocalCopyAndAFailedOneKeepsNothing) {
  MakerServers servers;
  ASSERT_TRUE(servers.Start());
  movra_net_testing::StoppableJob job;
  // Nothing published: the poll fails but counts.
  EXPECT_FALSE(LPushNotificationPollFile(job));
  EXPECT_EQ(LServicesGetInt64("PushNotifications", "Polled", 0), now.load());
  servers.Put("/components/notifications/movra.txt", "id=a&body=x\n");
  EXPECT_FALSE(LPushNotificationPollFile(job));  // within the week: no request, no file
  // 8 days pass the 7-day limit, so the next poll asks the server again. With the first, failed
  // one that makes the two requests counted below.
  now += 8 * 86400;
  EXPECT_TRUE(LPushNotificationPollFile(job));
  EXPECT_EQ(movra_testing::ReadFile(LPushNotificationLocalPath()), "id=a&body=x\n");
  EXPECT_EQ(servers.CountRequests("GET /components/notifications/movra.txt"), 2);
}

TEST_F(PushNotificationsTest, TheFirstRunStartsNoThread) {
  RecordingHost host;
  LPushNotificationClient client;
  // A fresh home stores no Runs, which reads as 0, so Start returns before it makes a thread.
  client.Start(&host);
  EXPECT_FALSE(client.IsRunning());
}

}  // namespace
