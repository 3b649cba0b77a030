// The first start of an installation: bookkeeping, the install identifier,
// the referral request to the secure web host on 127.0.0.1, and the desktop
// entry made the handler of the program's URL scheme.
// test-labels: net
#include "app/services/first_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "app/services/install_state.h"
#include "app/services/services_common.h"
#include "app/services/services_test_support.h"
#include "core/files/file.h"

namespace {

using movra_services_testing::MakerServers;

class FirstRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = movra_testing::MakeFreshHome("movra-first-run");
    setenv("MOVRA_SECRET_SERVICE", "0", 1);
    unsetenv("XDG_CURRENT_DESKTOP");
    LSettingSetDomain(kLSettingApplicationDomain);
    ASSERT_TRUE(servers.Start());
    servers.Put("/cgi-bin/getrefdata.exe", "refdata=a%2Bb+c&country=DE");
    executable = home + "/bin/movra";
    movra_testing::ReadCommand("mkdir -p '" + home + "/bin'");
    movra_testing::WriteFile(executable, "#!/bin/sh\n");
    LServicesSetExecutablePath(executable.c_str());
  }
  void TearDown() override {
    LServicesSetExecutablePath(nullptr);
    LServicesSetClock(nullptr);
  }
  int Referrals() const {
    const std::string log = servers.Requests();
    int n = 0;
    for (size_t at = 0; (at = log.find("GET /cgi-bin/getrefdata.exe?", at)) != std::string::npos; ++at) ++n;
    return n;
  }
  std::string home, executable;
  MakerServers servers;
};

TEST_F(FirstRunTest, ANewInstallationIsRecordedOnceAndHandlesTheUrlScheme) {
  const int64_t now = int64_t(time(nullptr)) + 10;
  LServicesSetClock([now] { return now; });
  ASSERT_TRUE(IsNewInstallation());
  EXPECT_TRUE(FirstRunInstall());
  EXPECT_EQ(LServicesGetInt64("Settings", "InstallDate", 0), now);
  EXPECT_EQ(LServicesGetInt64("Settings", "InstallDateFirst", 0), now);
  EXPECT_TRUE(LServicesFlag("Settings", "OSCheckRequired"));
  EXPECT_TRUE(LServicesFlag("Settings", "ContinueInstallAtExit"));
  char iid[260];
  _LUserSettingGetString("Software", "IID", "", iid);
  ASSERT_EQ(strlen(iid), 11u) << iid;
  for (const char* p = iid; *p; ++p) EXPECT_TRUE(isalnum(static_cast<unsigned char>(*p))) << iid;
  std::string ref;
  EXPECT_TRUE(LGetRefData(ref));
  EXPECT_EQ(ref, "a+b c");
  char country[260];
  _LUserSettingGetString("Software", "InstCountry", "", country);
  EXPECT_STREQ(country, "DE");
  EXPECT_NE(servers.Requests().find("download=&iid=" + std::string(iid) + "\n"), std::string::npos)
      << servers.Requests();
  // The desktop entry runs this program and handles kov.movra: links.
  EXPECT_EQ(movra_testing::ReadCommand("xdg-mime query default x-scheme-handler/kov.movra"), "movra.desktop\n");
  const std::string entry = movra_testing::ReadFile(LDesktopEntryPath());
  EXPECT_NE(entry.find("Exec=\"" + executable + "\" %u\n"), std::string::npos) << entry;
  EXPECT_EQ(movra_testing::ReadCommand("desktop-file-validate '" + LDesktopEntryPath() + "' 2>&1 || true"), "");

  // A second start of the same program does nothing.
  ASSERT_TRUE(LUserSettingSetString("Settings", "ContinueInstallAtExit", "0"));
  EXPECT_FALSE(IsNewInstallation());
  EXPECT_TRUE(FirstRunInstall());
  EXPECT_FALSE(LServicesFlag("Settings", "ContinueInstallAtExit"));
  EXPECT_EQ(Referrals(), 1);

  // A new executable made after the installation is a new installation,
  // which keeps the first installation's date and the identifier.
  ASSERT_TRUE(LServicesSetInt64("Settings", "InstallDate", int64_t(time(nullptr)) - 100));
  unlink(executable.c_str());
  movra_testing::WriteFile(executable, "#!/bin/sh\n# new\n");
  EXPECT_TRUE(IsNewInstallation());
  EXPECT_TRUE(FirstRunInstall());
  EXPECT_EQ(LServicesGetInt64("Settings", "InstallDateFirst", 0), now);
  char again[260];
  _LUserSettingGetString("Software", "IID", "", again);
  EXPECT_STREQ(again, iid);
  // The referral is asked once: RefData is known.
  EXPECT_EQ(Referrals(), 1);
}

TEST_F(FirstRunTest, AnotherVersionIsANewInstallationThatKeepsThePreviousVersion) {
  ASSERT_TRUE(LServicesSetInt64("Settings", "InstallDate", int64_t(time(nullptr)) + 1000));
  ASSERT_TRUE(LUserSettingSetString("Settings", "CurrentVersion", "13.02"));
  ASSERT_TRUE(LUserSettingSetString("Settings", "NewerVersion", "1303"));
  EXPECT_TRUE(IsNewInstallation());
  RecordInstallation();
  char text[260];
  _LUserSettingGetString("Settings", "PreviousVersion", "", text);
  EXPECT_STREQ(text, "13.02");
  _LUserSettingGetString("Settings", "CurrentVersion", "", text);
  EXPECT_STREQ(text, "13.03");
  EXPECT_FALSE(LUserSettingTestExists("Settings", "NewerVersion"));
  EXPECT_FALSE(LServicesFlag("Settings", "OSCheckRequired"));
}

// Started as the installer from a download folder: the program folder is
// copied into the Applications folder (nothing group- or world-writable,
// no staging folder left), the copy is started and this start ends; the
// copy counts as installed and as no new installation.
TEST_F(FirstRunTest, TheInstallerCopiesTheProgramFolderAndStartsTheCopy) {
  const std::string folder = home + "/Downloads/Movra";
  movra_testing::ReadCommand("mkdir -p '" + folder + "/resources' && chmod 0777 '" + folder + "/resources'");
  const std::string program = folder + "/movra";
  movra_testing::WriteFile(program, "#!/bin/sh\necho \"$0\" > \"$HOME/started\"\n");
  chmod(program.c_str(), 0775);
  movra_testing::WriteFile(folder + "/resources/ref.txt", "abc\n");
  LServicesSetExecutablePath(program.c_str());
  EXPECT_FALSE(IsInstalledInApplications());
  MarkInstallerStart();
  EXPECT_FALSE(FirstRunInstall()) << "the installer start ends after starting the copy";
  const std::string installed = home + "/Applications/Movra/movra";
  for (int i = 0; i < 6000 && movra_testing::ReadFile(home + "/started").empty(); ++i) LSleepMs(10);
  EXPECT_EQ(movra_testing::ReadFile(home + "/started"), installed + "\n");
  EXPECT_EQ(movra_testing::ReadFile(home + "/Applications/Movra/resources/ref.txt"), "abc\n");
  EXPECT_EQ(movra_testing::ReadCommand("find '" + home + "/Applications' -perm /022"), "");
  EXPECT_EQ(movra_testing::ReadCommand("ls -A '" + home + "/Applications'"), "Movra\n");
  // The desktop entry names the installed copy.
  EXPECT_NE(movra_testing::ReadFile(LDesktopEntryPath()).find("Exec=\"" + installed + "\" %u\n"), std::string::npos);
  LServicesSetExecutablePath(installed.c_str());
  EXPECT_TRUE(IsInstalledInApplications());
  EXPECT_FALSE(IsNewInstallation());
}

TEST(InstallId, BytesAndAlphabet) {
  // t16 = ((1000 * 1000 + 0) >> 8) & 0xFFFF = 3906 = 0x0F42: bytes 42 0F,
  // then the address last byte first.
  const uint8_t mac[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0xFF};
  const std::string id = CreateInstallId(1000, 0, mac);
  EXPECT_EQ(id, "Qg00BQQDAgE");  // Base64 of 42 0F FF 05 04 03 02 01, "/" made "0"
  const uint8_t none[6] = {};
  const std::string random = CreateInstallId(1000, 0, none);
  EXPECT_EQ(random.size(), 11u);
  EXPECT_EQ(random.substr(0, 2), "Qg");
}

// The launcher list: after a first start our desktop entry runs the
// program, so nothing more is added; the exit of that run keeps a launcher
// only when none runs the program (the entry was removed), a valid desktop
// entry in $XDG_DATA_HOME/applications, and does so once.
TEST_F(FirstRunTest, TheFirstRunsExitKeepsTheProgramInTheLauncherList) {
  const std::string folder = home + "/.local/share";  // the test's XDG_DATA_HOME
  const std::string kept = folder + "/applications/movra-kept-movra.desktop";
  (void)FirstRunInstall();
  // The program that runs from now on (an installer start moved it).
  const std::string program = LServicesExecutablePath();
  EXPECT_EQ(LDesktopEntryPath(), folder + "/applications/movra.desktop");
  ASSERT_TRUE(LFileExists(LDesktopEntryPath().c_str()));
  EXPECT_FALSE(LFileExists(kept.c_str()));
  ASSERT_TRUE(LServicesFlag("Settings", "ContinueInstallAtExit"));
  ContinueInstallAtExit();
  EXPECT_FALSE(LFileExists(kept.c_str())) << "our entry runs the program";
  EXPECT_FALSE(LServicesFlag("Settings", "ContinueInstallAtExit"));

  ASSERT_EQ(unlink(LDesktopEntryPath().c_str()), 0);
  ASSERT_TRUE(LUserSettingSetString("Settings", "ContinueInstallAtExit", "1"));
  ContinueInstallAtExit();
  ASSERT_TRUE(LFileExists(kept.c_str()));
  const std::string entry = movra_testing::ReadFile(kept);
  EXPECT_NE(entry.find("Exec=\"" + program + "\"\n"), std::string::npos) << entry;
  int status = -1;
  const std::string check = movra_testing::ReadCommand("desktop-file-validate '" + kept + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << check;
  EXPECT_EQ(check, "");
  EXPECT_FALSE(LServicesFlag("Settings", "ContinueInstallAtExit"));
  // Once: a later exit adds nothing.
  ASSERT_EQ(unlink(kept.c_str()), 0);
  ContinueInstallAtExit();
  EXPECT_FALSE(LFileExists(kept.c_str()));
}

// The desktop entry names the icon "movra": the first start installs it in
// every size of the icon theme, as ImageMagick reads it.
TEST_F(FirstRunTest, TheEntrysIconIsInstalledInTheThemeSizes) {
  (void)FirstRunInstall();
  const std::string entry = movra_testing::ReadFile(LDesktopEntryPath());
  ASSERT_NE(entry.find("\nIcon=movra\n"), std::string::npos) << entry;
  const std::string theme = home + "/.local/share/icons/hicolor/";
  for (const int size : kLDesktopIconSizes) {
    SCOPED_TRACE(size);
    const std::string dims = std::to_string(size) + "x" + std::to_string(size);
    const std::string path = theme + dims + "/apps/movra.png";
    int status = -1;
    const std::string read = movra_testing::ReadCommand("identify -format '%wx%h %m' '" + path + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << read;
    EXPECT_EQ(read, dims + " PNG");
  }
}

}  // namespace
