// The product table's look-ups and the related programs' installation from
// "-installrelated" against the maker's hosts on 127.0.0.1.
// test-labels: net
#include "app/services/related_programs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "app/services/components.h"
#include "app/services/feature_variants.h"
#include "app/services/services_common.h"
#include "app/services/services_test_support.h"
#include "core/files/file.h"
#include "core/settings/prefs.h"
#include "core/settings/settings.h"
#include "gui/window/message_box.h"
#include "gui/window/shared_routines.h"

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
  // Publishes "<code>maci.zip" holding "<full name>.app" under path: a
  // program file, or with an identifier a bundle whose Info.plist names it.
  void Publish(const std::string& code, const std::string& fullName, const std::string& path,
               const std::string& identifier = "") {
    const std::string zip = servers.folder + "/" + code + "maci.zip";
    movra_testing::ReadCommand(
        "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w'); app=sys.argv[2]; ident=sys.argv[3]; "
        "z.writestr(app + '/Contents/Info.plist', '<plist version=\\\"1.0\\\"><dict><key>CFBundleIdentifier</key>"
        "<string>' + ident + '</string></dict></plist>') if ident else z.writestr(app, '#!/bin/sh\\n'); "
        "z.close()\" '" +
        zip + "' '" + fullName + ".app' '" + identifier + "'");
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

// A failed install says, after its text, what failed on each host and
// address tried: the company host has no archive, the main web host
// refuses the connection.
TEST_F(RelatedProgramsTest, AFailedInstallSaysWhatFailedOnEachHost) {
  Publish("be", "Beta Converter", "/components/bemaci.zip");
  servers.Remove("/components/bemaci.zip");
  const std::string here = "localhost:" + std::to_string(servers.server.port);
  const std::string refusing = "127.0.0.1:" + std::to_string(movra_net_testing::FreePort());
  ASSERT_TRUE(LUserSettingSetString("Services", "MainWebHost", refusing.c_str()));
  LRelatedProgramRequest request;
  request.programName = "Beta";
  movra_net_testing::StoppableJob job;
  EXPECT_EQ(LRelatedProgramInstallOnDemand(job, request), 2);
  EXPECT_EQ(job.error, "Download failed, please check your internet connection and try again\n" + here +
                           ": answered 404 Not Found\n" + here + ": answered 404 Not Found\n" + refusing +
                           ": could not connect (Connection refused)\n" + refusing +
                           ": could not connect (Connection refused)");
  EXPECT_FALSE(IsRelatedProgramInstalled("Beta"));
}

std::string OtherProgramSetting(const char* domain, const char* key) {
  LStringLongTemplate<char> value;
  return LPrefsCopyValue(domain, key, value) ? value.GetText() : "<none>";
}

// The installed program's own preferences learn the referral code and this
// program's variants; nothing is written without a referral, and only the
// maker's identifiers name a preferences domain.
TEST_F(RelatedProgramsTest, AnInstalledProgramLearnsWhoInstalledIt) {
  struct Case {
    const char* identifier;
    const char* referral;
    const char* variants;
    const char* domain;  // where the keys should land (null: nowhere)
    const char* installedBy;
    const char* installerVariants;
  };
  const Case cases[] = {
      {"com.kovsoftware.AlphaEditor", "su", "CgciPSeu", "com.kovsoftware.alphaeditor", "su", "CgciPSeu"},
      {"com.kovsoftware.alphaeditor", "rp", "", "com.kovsoftware.alphaeditor", "rp", "<none>"},
      {"com.kovsoftware.alphaeditor", "", "Cgci", nullptr, nullptr, nullptr},
      {"org.other.alphaeditor", "su", "Cgci", nullptr, nullptr, nullptr},
  };
  char alphaPrefs[260];
  ASSERT_TRUE(LPrefsGetDomainPath(alphaPrefs, "com.kovsoftware.alphaeditor"));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.identifier) + " / " + c.referral);
    movra_testing::RemoveTree(home + "/Applications");
    unlink(alphaPrefs);
    LPrefsFlushCache();
    LSplitTestClear();
    if (*c.variants) {
      ASSERT_TRUE(LUserSettingSetString("Software", "SVar", c.variants));
    }
    Publish("al", "Alpha Editor", "/components/almaci.zip", c.identifier);
    LRelatedProgramRequest request;
    request.programName = "Alpha";
    request.referral = c.referral;
    movra_net_testing::StoppableJob job;
    ASSERT_EQ(LRelatedProgramInstallOnDemand(job, request), 0);
    ASSERT_TRUE(IsRelatedProgramInstalled("Alpha"));
    if (!c.domain) {
      EXPECT_FALSE(LFileExists(alphaPrefs));
      continue;
    }
    EXPECT_EQ(OtherProgramSetting(c.domain, "Software/InstalledBy"), c.installedBy);
    EXPECT_EQ(OtherProgramSetting(c.domain, "Software/InstallerSVar"), c.installerVariants);
  }
  // An already installed program is left as it is.
  ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "Cgci"));
  LRelatedProgramRequest request;
  request.programName = "Alpha";
  request.referral = "su";
  movra_net_testing::StoppableJob job;
  EXPECT_EQ(LRelatedProgramInstallOnDemand(job, request), 0);
  EXPECT_FALSE(LFileExists(alphaPrefs));
}

}  // namespace
