// The product table's look-ups and the related programs' installation from
// "-installrelated" against the maker's hosts on 127.0.0.1.
// test-labels: net
#include "app/services/related_programs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "app/services/components.h"
#include "app/services/services_common.h"
#include "app/services/services_test_support.h"
#include "gui/window/message_box.h"

namespace {

using movra_services_testing::MakerServers;

constexpr LProductInfo kTestProducts[] = {
    {"Alpha", "Alpha Editor", "alphaweb", "al"},
    {"Beta", "Beta Converter", "betaweb", "be"},
    {"Gamma", "Gamma Writer", "gammaweb", "ga"},
    {nullptr, nullptr, nullptr, nullptr},
};

constexpr LOptionalProgram kTestOptional[] = {
    {"Alpha Editor", "Alpha", "+alphaweb/index", "Edits."},
    {"Beta Converter", "Beta", "+betaweb/index", "Converts."},
    {"Gamma Writer", "Gamma", "gammaweb/index", "Writes."},
};

TEST(ProductTable, LookUps) {
  LProductTableSet(kTestProducts);
  EXPECT_STREQ(LProductTableGetWebName("Beta"), "Beta Converter");
  EXPECT_STREQ(LProductTableGetWebName("beta"), "beta");  // exact case only
  EXPECT_EQ(LProductTableGetWebFolder("Gamma Writer"), "gammaweb");
  EXPECT_EQ(LProductTableGetWebFolder("Other Program"), "other program");
  EXPECT_EQ(LProductTableGetCode("Alpha Editor"), "al");
  EXPECT_EQ(LProductTableGetCode("XY"), "xy");
  LProductTableSet(nullptr);
}

class RelatedProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = movra_testing::MakeFreshHome("movra-related");
    setenv("MOVRA_SECRET_SERVICE", "0", 1);
    LSettingSetDomain(kLSettingApplicationDomain);
    LProductTableSet(kTestProducts);
    LOptionalProgramsSet(kTestOptional, 3);
    ASSERT_TRUE(servers.Start());
    LServicesSetTaskRunner([](const char*, const LServicesTask& task) {
      movra_net_testing::StoppableJob job;
      return task(job);
    });
  }
  void TearDown() override {
    LProductTableSet(nullptr);
    LOptionalProgramsSet(nullptr, 0);
    LServicesSetTaskRunner(nullptr);
    LMessageBoxSetTestHook(nullptr);
  }
  // Publishes "<code>maci.zip" holding "<full name>.app" under path.
  void Publish(const std::string& code, const std::string& fullName, const std::string& path) {
    const std::string zip = servers.folder + "/" + code + "maci.zip";
    movra_testing::ReadCommand(
        "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w'); "
        "z.writestr(sys.argv[2], '#!/bin/sh\\n'); z.close()\" '" +
        zip + "' '" + fullName + ".app'");
    servers.Put("/versions/related/" + code + "_mac.txt", "version=1.0&sha256=" + LSha256FileHex(zip.c_str()));
    servers.Put(path, movra_testing::ReadFile(zip));
  }
  std::string home;
  MakerServers servers;
};

TEST_F(RelatedProgramsTest, TheMaskFiveInstallsRowsZeroAndTwo) {
  Publish("al", "Alpha Editor", "/components/almaci.zip");
  // The second row's archive lies in the program's web folder.
  Publish("ga", "Gamma Writer", "/gammaweb/gamaci.zip");
  Publish("be", "Beta Converter", "/components/bemaci.zip");
  EXPECT_EQ(InstallRelatedFromCommandLine("5"), 2);
  EXPECT_TRUE(IsRelatedProgramInstalled("Alpha"));
  EXPECT_TRUE(IsRelatedProgramInstalled("Gamma"));
  EXPECT_FALSE(IsRelatedProgramInstalled("Beta"));
  EXPECT_EQ(servers.CountRequests("GET /components/bemaci.zip"), 0);
  EXPECT_EQ(servers.CountRequests("GET /components/gamaci.zip"), 1);
  EXPECT_EQ(servers.CountRequests("GET /gammaweb/gamaci.zip"), 1);
  // Nothing but the applications is left in the folder.
  EXPECT_EQ(movra_testing::ReadCommand("ls -A '" + home + "/Applications'"), "Alpha Editor.app\nGamma Writer.app\n");
  EXPECT_EQ(InstallRelatedFromCommandLine("0"), 0);
}

TEST_F(RelatedProgramsTest, AFailedInstallAsksOnceThenOpensThePage) {
  movra_services_testing::StubBrowser browser;
  ASSERT_TRUE(browser.Install());
  int asked = 0;
  LMessageBoxSetTestHook([&](LMessageBoxInfo&) {
    ++asked;
    return 1;  // "Try Again", then "Open Website"
  });
  // An archive whose digest differs from the version document's.
  Publish("be", "Beta Converter", "/components/bemaci.zip");
  servers.Put("/components/bemaci.zip", "not the archive");
  EXPECT_EQ(InstallRelatedFromCommandLine("2"), 0);
  EXPECT_FALSE(IsRelatedProgramInstalled("Beta"));
  EXPECT_EQ(asked, 2);  // "Try Again", then "Open Website"
  // Two tries, each on the company host, then the main web host.
  EXPECT_EQ(servers.CountRequests("GET /components/bemaci.zip"), 4);
  ASSERT_TRUE(browser.WaitForLines(1));
  EXPECT_EQ(browser.Opened(), "https://localhost:" + std::to_string(servers.server.port) + "/betaweb/index.html\n");
}

}  // namespace
