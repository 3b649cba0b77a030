// Crash reports: a crashing process writes its report and starts
// "-crashhandler", which finds it; the questions at the next start and the
// upload of the report to the bug server on 127.0.0.1.
// test-labels: net
#include "app/services/crash_reports.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/services/services_common.h"
#include "app/services/services_test_support.h"
#include "gui/window/message_box.h"

namespace {

using movra_services_testing::MakerServers;
using movra_services_testing::StubBrowser;

std::string SelfPath() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  self[n] = '\0';
  return self;
}

// The "-crashhandler" start of the crashing process: a script that runs
// this program's CrashHandlerChild case, which writes the report it finds.
TEST(CrashHandlerChild, FindsTheNewReport) {
  const char* out = getenv("MOVRA_CRASH_CHILD_OUT");
  if (!out) GTEST_SKIP() << "runs as the crash handler of CrashReportsTest";
  std::string report;
  const bool found = LGetLatestCrashReport(report, int64_t(time(nullptr)) - 11);
  movra_testing::WriteFile(std::string(out) + ".tmp", found ? report : "none");
  rename((std::string(out) + ".tmp").c_str(), out);
}

class CrashReportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = movra_testing::MakeFreshHome("movra-crash");
    setenv("MOVRA_SECRET_SERVICE", "0", 1);
    LSettingSetDomain(kLSettingApplicationDomain);
  }
  void TearDown() override {
    LMessageBoxSetTestHook(nullptr);
    LServicesSetTaskRunner(nullptr);
  }
  // A child process that installs the handler and raises sig; its wait
  // status. The handler starts script with "-crashhandler".
  int Crash(int sig, const std::string& script) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (!LCrashHandlerInstall(script.c_str())) _exit(3);
      raise(sig);
      _exit(4);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
  std::string home;
};

TEST_F(CrashReportsTest, ASegmentationFaultWritesTheReportAndStartsTheCrashHandler) {
  const std::string out = home + "/found";
  const std::string script = home + "/crashhandler";
  movra_testing::WriteFile(script,
                           "#!/bin/sh\n[ \"$1\" = -crashhandler ] || exit 1\n"
                           "MOVRA_CRASH_CHILD_OUT='" +
                               out + "' exec '" + SelfPath() + "' --gtest_filter=CrashHandlerChild.*\n");
  chmod(script.c_str(), 0700);
  const int status = Crash(SIGSEGV, script);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  // The crash handler runs on: wait (a guard of 120 s) for what it found.
  for (int i = 0; i < 12000 && movra_testing::ReadFile(out).empty(); ++i) LSleepMs(10);
  const std::string found = movra_testing::ReadFile(out);
  std::string latest;
  ASSERT_TRUE(LGetLatestCrashReport(latest));
  EXPECT_EQ(found, latest);
  const std::string text = movra_testing::ReadFile(latest);
  EXPECT_NE(text.find("Version: 13.03\nSignal: 11 (SIGSEGV)\nAddress: 0x"), std::string::npos) << text;
  EXPECT_NE(text.find("\nThread: "), std::string::npos);
  EXPECT_NE(text.find("\nStack:\n"), std::string::npos);
  EXPECT_NE(text.find("End\n"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(latest.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(LCrashReportsFolder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(CrashReportsTest, AnAbortIsReportedAndANormalEndLeavesNoReport) {
  EXPECT_EQ(WTERMSIG(Crash(SIGABRT, "")), SIGABRT);
  std::string report;
  ASSERT_TRUE(LGetLatestCrashReport(report));
  EXPECT_NE(movra_testing::ReadFile(report).find("Signal: 6 (SIGABRT)"), std::string::npos);
  unlink(report.c_str());
  const pid_t pid = fork();
  if (pid == 0) {
    const bool ok = LCrashHandlerInstall("");
    LCrashHandlerUninstall();
    _exit(ok ? 0 : 1);
  }
  int status = -1;
  waitpid(pid, &status, 0);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(LGetLatestCrashReport(report));
  EXPECT_EQ(movra_testing::ReadCommand("ls -A '" + LCrashReportsFolder() + "'"), "");
}

TEST_F(CrashReportsTest, ReportBugPostsTheReportAndKeepsItWhenTheUploadFails) {
  MakerServers servers;
  ASSERT_TRUE(servers.Start());
  StubBrowser browser;
  ASSERT_TRUE(browser.Install());
  LServicesSetTaskRunner([](const char*, const LServicesTask& task) {
    movra_net_testing::StoppableJob job;
    return task(job);
  });
  ASSERT_EQ(WTERMSIG(Crash(SIGSEGV, "")), SIGSEGV);
  std::string report;
  ASSERT_TRUE(LGetLatestCrashReport(report));
  const std::string text = movra_testing::ReadFile(report);
  std::vector<std::string> asked;
  LMessageBoxSetTestHook([&](LMessageBoxInfo& info) {
    asked.push_back(info.button1);
    return 1;  // "It Crashed", then "Report Bug"
  });
  // The server fails: the report stays.
  servers.Put("/minidumpupload.status", "500 Internal Server Error");
  LDebugAskAboutAbnormalEnd(true, nullptr);
  EXPECT_EQ(asked, (std::vector<std::string>{"It Crashed", "Report Bug"}));
  EXPECT_EQ(servers.CountRequests("POST /minidumpupload"), 1);
  EXPECT_EQ(movra_testing::ReadFile(report), text);
  // The server takes it: posted as a multipart file, then removed.
  servers.Remove("/minidumpupload.status");
  EXPECT_EQ(LDebugReportBug(true, nullptr), 0);
  EXPECT_EQ(servers.CountRequests("POST /minidumpupload"), 2);
  const std::string posted = servers.Post(2);
  EXPECT_EQ(posted.rfind("--", 0), 0u) << posted;
  EXPECT_NE(posted.find("Content-Type: application/octet-stream"), std::string::npos) << posted;
  EXPECT_NE(posted.find("filename=\"Linux_Movra_"), std::string::npos) << posted;
  EXPECT_NE(posted.find(text), std::string::npos);
  EXPECT_FALSE(LGetLatestCrashReport(report));
  // The bug page opened each time, over HTTPS on the bug-report host.
  ASSERT_TRUE(browser.WaitForLines(2));
  EXPECT_EQ(browser.Opened().rfind("https://localhost:" + std::to_string(servers.server.port) +
                                       "/software/bug.html?software=Movra&version=13.03&xi=AbTermOrHang-Linux" +
                                       LServicesOSVersion() + "&iid=",
                                   0),
            0u)
      << browser.Opened();
  // "Something Else" ends after the first question.
  asked.clear();
  LMessageBoxSetTestHook([&](LMessageBoxInfo& info) {
    asked.push_back(info.button1);
    return 2;
  });
  LDebugAskAboutAbnormalEnd(true, nullptr);
  EXPECT_EQ(asked.size(), 1u);
}

}  // namespace
