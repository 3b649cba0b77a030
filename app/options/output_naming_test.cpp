// Names of new recordings: tokens, counters and taken names.
#include "app/options/output_naming.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "core/settings/settings.h"
#include "core/testing/test_support.h"

namespace {

// Gives each test a new home, and so its own settings and default folders, plus a separate output
// folder for the taken names.
class OutputNamingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = movra_testing::MakeFreshHome("movra-naming");
    setenv("MOVRA_SECRET_SERVICE", "0", 1);
    setenv("TZ", "UTC", 1);
    // localtime_r need not reread TZ by itself, so tzset makes the UTC setting take effect before
    // times are expanded.
    tzset();
    LSettingSetDomain(kLSettingApplicationDomain);
    // Feature variant "Ddcl" off: the default format is "Untitled %autonumber%".
    ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "Ddcx"));
    folder = movra_testing::MakeTempFolder("movra-naming-out");
  }
  void TearDown() override {
    // The fixed time is a global of the code under test and would carry over into the next test of
    // the process.
    SettingsSetNamingTimeForTest(0);
    movra_testing::RemoveTree(folder);
  }
  // The content does not matter, as only the presence of the name is tested.
  void Touch(const char* name) const { movra_testing::WriteFile(folder + "/" + name, "x"); }
  std::string home, folder;
};

TEST_F(OutputNamingTest, FormatsExpandToFreeNames) {
  // 5 March 2024, 14:07:09 UTC.
  SettingsSetNamingTimeForTest(1709647629);
  // Each row lists up to two files that are already there, with nullptr for an unused slot. The
  // expected name has no extension.
  const struct {
    const char* format;
    const char* existing[2];
    int number;
    const char* name;
    int autoNumberAfter;  // 0: not written
  } cases[] = {
      {"Untitled %autonumber%", {nullptr, nullptr}, 1, "Untitled 1", 2},
      {"Untitled %autonumber%", {"Untitled 1.mp4", "Untitled 2.mp4"}, 1, "Untitled 3", 4},
      {"Recording", {"Recording.mp4", nullptr}, 1, "Recording_1", 0},
      {"Recording", {"Recording.mp4", "Recording_1.mp4"}, 1, "Recording_2", 0},
      {"%YYYY%-%MM%-%DD% %HH%.%min%.%SS%", {nullptr, nullptr}, 1, "2024-03-05 14.07.09", 0},
      {"%yyyy%%Yyyy%x", {nullptr, nullptr}, 1, "2024x", 0},
      {"100%%", {nullptr, nullptr}, 1, "100%", 0},
      {"50% off", {nullptr, nullptr}, 1, "50% off", 0},
      {"a/b:c", {nullptr, nullptr}, 1, "abc", 0},
      {"..x", {nullptr, nullptr}, 1, "x", 0},
  };
  // The scanner copies the slash, the colon and the leading dots unchanged, so the rows "a/b:c"
  // and "..x" show the cleaning done by LFile::PreprocessName.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    // Emptying the folder and dropping the counter keeps the rows independent; otherwise
    // "Recording.mp4" of one row would be taken in the next.
    movra_testing::RemoveTree(folder);
    mkdir(folder.c_str(), 0700);
    LUserSettingDeleteItem("Settings", "AutoNumber");
    for (const char* existing : c.existing)
      if (existing) Touch(existing);
    char name[260];
    SettingsMakeFileName(c.format, name, c.number, false, false, ".mp4", folder.c_str());
    EXPECT_STREQ(name, c.name);
    // The fallback here is 0, not the 1 of SettingsGetAutoNumber, so a counter that was never
    // written can be told from one that was.
    EXPECT_EQ(LUserSettingGetInt("Settings", "AutoNumber", 0), c.autoNumberAfter);
  }
}

// A name held by anything (another user's named pipe, a link that leads
// nowhere) is not handed out: the writers would refuse it.
TEST_F(OutputNamingTest, NamesHeldByAnythingAreTaken) {
  // The link's target does not exist, so a check that follows links would wrongly find the name
  // free.
  ASSERT_EQ(symlink((folder + "/nowhere").c_str(), (folder + "/Untitled 1.mp4").c_str()), 0);
  ASSERT_EQ(mkfifo((folder + "/Untitled 2.mp4").c_str(), 0666), 0);
  char name[260];
  // Number 1 is held by the link and 2 by the pipe, which leaves 3.
  SettingsMakeFileName("Untitled %autonumber%", name, 1, false, false, ".mp4", folder.c_str());
  EXPECT_STREQ(name, "Untitled 3");
  ASSERT_EQ(symlink((folder + "/nowhere").c_str(), (folder + "/Take.mp4").c_str()), 0);
  // The same dangling link, now with a format that has no number, must lead to the suffix instead.
  SettingsMakeFileName("Take", name, 1, false, false, ".mp4", folder.c_str());
  EXPECT_STREQ(name, "Take_1");
}

TEST_F(OutputNamingTest, OutputPathsUseTheirKindsCounterAndFolder) {
  char recordFolder[260];
  // On the new home this call also makes and stores the folder that the paths below are built in.
  ASSERT_TRUE(SettingsGetFolderForExtension(recordFolder, ".mp4"));
  EXPECT_EQ(std::string(recordFolder), home + "/Videos/Movra");
  char path[260];
  // The empty extension makes the code take it from the output format setting, which gives ".mp4"
  // on new settings.
  SettingsMakeOutputFilePath(path, recordFolder, "", false);
  EXPECT_EQ(std::string(path), home + "/Videos/Movra/Untitled 1.mp4");
  EXPECT_EQ(SettingsGetAutoNumber(), 2);
  EXPECT_EQ(SettingsGetSnapshotAutoNumber(), 1);

  char snapshotFolder[260];
  ASSERT_TRUE(SettingsGetFolderForExtension(snapshotFolder, ".png"));
  EXPECT_EQ(std::string(snapshotFolder), home + "/Pictures/Movra");
  SettingsMakeOutputFilePath(path, snapshotFolder, ".png", true);
  EXPECT_EQ(std::string(path), home + "/Pictures/Movra/Untitled 1.png");
  // Each kind moves its own counter: the snapshot goes from 1 to 2 while the recording counter
  // stays at 2.
  EXPECT_EQ(SettingsGetSnapshotAutoNumber(), 2);
  EXPECT_EQ(SettingsGetAutoNumber(), 2);

  // The comparison is exact: ".MP3" is no audio extension.
  char other[260];
  // The result is ignored because only the choice of folder matters here.
  SettingsGetFolderForExtension(other, ".MP3");
  EXPECT_STREQ(other, recordFolder);
  // Previews touch nothing.
  char name[260];
  // The number passed in is shown as it is, and the stored counter stays at 2 instead of becoming
  // 8.
  SettingsPreviewRecordingFileName("Untitled %autonumber%", name, 7);
  EXPECT_STREQ(name, "Untitled 7");
  EXPECT_EQ(SettingsGetAutoNumber(), 2);
}

TEST_F(OutputNamingTest, VariantFormatWithTheUserName) {
  SettingsSetNamingTimeForTest(1709647629);
  ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "Ddcl"));
  setenv("LOGNAME", "test.user", 1);
  // This format lacks "test_user", so the first call below must delete it.
  ASSERT_TRUE(LUserSettingSetString("Settings", "FileNameFormat", "Untitled %autonumber%"));
  char format[260];
  SettingsGetDefaultFileNameFormat(format);
  EXPECT_STREQ(format, "2024-03-05_14-07-09 - test_user");
  EXPECT_FALSE(LUserSettingTestExists("Settings", "FileNameFormat"));
  ASSERT_TRUE(LUserSettingSetString("Settings", "FileNameFormat", "Untitled %autonumber%"));
  // With the flag set, the same format must survive the second call.
  ASSERT_TRUE(LUserSettingSetString("Settings", "ModifiedAutoName", "1"));
  SettingsGetDefaultFileNameFormat(format);
  EXPECT_TRUE(LUserSettingTestExists("Settings", "FileNameFormat"));
}

TEST_F(OutputNamingTest, VariantFormatWithoutLoginVariablesUsesTheAccountName) {
  // A session started without a login shell may set neither LOGNAME nor
  // USER: the name still comes from the account, never an empty " - " tail.
  SettingsSetNamingTimeForTest(1709647629);
  ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "Ddcl"));
  unsetenv("LOGNAME");
  unsetenv("USER");
  // The expected name comes from the account database by user id, independent of the two variables
  // just removed.
  const struct passwd* entry = getpwuid(getuid());
  ASSERT_NE(entry, nullptr);
  std::string expected = std::string("2024-03-05_14-07-09 - ") + entry->pw_name;
  // The default format replaces dots in the login name, so an account name with a dot needs the
  // same change here.
  std::replace(expected.begin(), expected.end(), '.', '_');
  char format[260];
  SettingsGetDefaultFileNameFormat(format);
  EXPECT_EQ(std::string(format), expected);
}

// On a fresh home the getters make the whole path of their default folder,
// every new level private; a folder that exists keeps its mode and a
// stored folder is answered as it stands.
TEST_F(OutputNamingTest, DefaultFoldersAreMadeWithTheirParents) {
  const std::string pictures = home + "/Pictures";
  ASSERT_EQ(mkdir(pictures.c_str(), 0700), 0);
  // chmod is not subject to the umask, so the mode is exactly 0755. It differs from the 0700 of
  // new levels, so a getter that changed it would be noticed.
  ASSERT_EQ(chmod(pictures.c_str(), 0755), 0);
  char path[260];
  // Neither "Videos" nor "Movra" exists yet, so this covers a missing parent, while the snapshot
  // folder below covers an existing one.
  SettingsGetDefaultRecordFolder(path);
  EXPECT_EQ(std::string(path), home + "/Videos/Movra");
  SettingsGetSnapshotFolder(path);
  EXPECT_EQ(std::string(path), home + "/Pictures/Movra");
  const struct {
    std::string folder;
    mode_t mode;
  } cases[] = {{home + "/Videos", 0700}, {home + "/Videos/Movra", 0700}, {pictures, 0755}, {pictures + "/Movra", 0700}};
  for (const auto& c : cases) {
    struct stat st {};
    ASSERT_EQ(stat(c.folder.c_str(), &st), 0) << c.folder;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.folder;
    // The mask takes in the set-id and sticky bits as well as the permissions.
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.folder;
  }
  // The folder was stored: the next read answers it without making it.
  char stored[260] = {};
  // Reading the key directly, with an empty fallback, proves that the getter stored the folder and
  // did not just compute it.
  _LUserSettingGetString("FindPlay", "DefaultRecordFolder", "", stored);
  EXPECT_EQ(std::string(stored), home + "/Videos/Movra");
  const std::string elsewhere = home + "/Elsewhere/Clips";
  SettingsSetDefaultRecordFolder(elsewhere.c_str());
  SettingsGetDefaultRecordFolder(path);
  EXPECT_EQ(std::string(path), elsewhere);
  struct stat st {};
  // Even the first missing level of the stored path must still be absent after the getter has
  // answered.
  EXPECT_NE(stat((home + "/Elsewhere").c_str(), &st), 0);
}

}  // namespace
