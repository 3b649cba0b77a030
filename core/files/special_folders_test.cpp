/*
 * Checks the folder getters by comparing the paths they write with paths built from a temporary
 * home. The inputs are process-wide: environment variables, a user-dirs.dirs file and the program
 * data folder name. The fixture therefore resets them around each test, and a test changes them
 * before it calls a getter. Since look-ups read the environment on every call, one test can change
 * a variable halfway and see the new result at once.
 */
#include "core/files/special_folders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/testing/test_support.h"

namespace {

// Every test points HOME and the XDG variables at a fresh folder.
class SpecialFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = movra_testing::MakeTempFolder("movra_home");
    ASSERT_FALSE(home.empty());
    setenv("HOME", home.c_str(), 1);
    // Values from the session that runs the tests would take precedence over the defaults under
    // HOME, so they are cleared first.
    for (const char* v : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_VIDEOS_DIR",
                          "XDG_PICTURES_DIR", "XDG_MUSIC_DIR", "XDG_DOCUMENTS_DIR", "XDG_DOWNLOAD_DIR",
                          "XDG_DESKTOP_DIR"})
      unsetenv(v);
  }
  // The folder name outlives the fixture, unlike the home path, which the next SetUp replaces;
  // without the reset, a later test would look for its data under the wrong name.
  void TearDown() override {
    movra_testing::RemoveTree(home);
    LFileSetProgramDataFolderName("Movra");
  }
  static std::string Get(void (*getter)(char*)) {
    char out[260];
    getter(out);
    return out;
  }
  // Follows symbolic links, as stat does. The mode is written only on success, so after a failure
  // the caller's variable keeps its earlier value.
  static bool IsFolder(const std::string& path, unsigned* mode = nullptr) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    if (mode) *mode = info.st_mode & 0777;
    return true;
  }
  std::string home;
};

TEST_F(SpecialFoldersTest, DefaultsUnderHome) {
  EXPECT_EQ(Get(LFile::GetUserFolder), home);
  EXPECT_EQ(Get(LFile::GetUserDataFolder), home + "/.local/share");
  EXPECT_EQ(Get(LFile::GetUserVideoFolder), home + "/Videos");
  EXPECT_EQ(Get(LFile::GetUserPicturesFolder), home + "/Pictures");
  EXPECT_EQ(Get(LFile::GetUserMusicFolder), home + "/Music");
  EXPECT_EQ(Get(LFile::GetUserDocumentsFolder), home + "/Documents");
  EXPECT_EQ(Get(LFile::GetUserDownloadFolder), home + "/Downloads");
  EXPECT_EQ(Get(LFile::GetUserDesktopFolder), home + "/Desktop");

  // The program's own folders are created, private to the user.
  unsigned mode = 0;
  // The getter has to run before the folder check, because the call itself creates the folder.
  EXPECT_EQ(Get(LFile::GetUserDataFolderApp), home + "/.local/share/Movra");
  EXPECT_TRUE(IsFolder(home + "/.local/share/Movra", &mode));
  EXPECT_EQ(mode, 0700u);
  EXPECT_EQ(Get(LFile::GetTempFolder), home + "/.cache/Movra");
  EXPECT_TRUE(IsFolder(home + "/.cache/Movra", &mode));
  EXPECT_EQ(mode, 0700u);
  EXPECT_EQ(Get(LFile::GetSharedDataFolderApp), home + "/.local/share/Movra/Shared");
  EXPECT_TRUE(IsFolder(home + "/.local/share/Movra/Shared"));
  char out[260];
  LFile::GetUserDataFolderAppSubFolder("Logs", out);
  EXPECT_EQ(std::string(out), home + "/.local/share/Movra/Logs");
  EXPECT_TRUE(IsFolder(out));

  // The user folders are named, not created.
  EXPECT_FALSE(IsFolder(home + "/Videos"));
}

TEST_F(SpecialFoldersTest, XdgVariablesAndUserDirs) {
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  // The folder must exist before fopen, which creates the file but not its parent.
  mkdir((home + "/config").c_str(), 0700);
  FILE* f = fopen((home + "/config/user-dirs.dirs").c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("# written by a test\n"
        "XDG_DESKTOP_DIR=\"$HOME/\"\n"
        "XDG_VIDEOS_DIR=\"$HOME/My Films\"\n"
        "XDG_PICTURES_DIR=\"/srv/pictures\"\n"
        "XDG_MUSIC_DIR=\"$HOME\"\n",
        f);
  // Closing flushes the buffered text; until then the getters could read an empty file.
  fclose(f);

  EXPECT_EQ(Get(LFile::GetUserDataFolderApp), home + "/data/Movra");
  EXPECT_EQ(Get(LFile::GetTempFolder), home + "/cache/Movra");
  EXPECT_EQ(Get(LFile::GetUserVideoFolder), home + "/My Films");
  EXPECT_EQ(Get(LFile::GetUserPicturesFolder), "/srv/pictures");
  EXPECT_EQ(Get(LFile::GetUserMusicFolder), home + "/Music");  // "$HOME" alone is not a folder
  // The file has no entry for documents, so the default applies although the file was found.
  EXPECT_EQ(Get(LFile::GetUserDocumentsFolder), home + "/Documents");

  // The environment wins over the file; relative values are ignored.
  setenv("XDG_VIDEOS_DIR", "/media/videos", 1);
  EXPECT_EQ(Get(LFile::GetUserVideoFolder), "/media/videos");
  setenv("XDG_DATA_HOME", "relative/data", 1);
  EXPECT_EQ(Get(LFile::GetUserDataFolder), home + "/.local/share");
}

TEST_F(SpecialFoldersTest, OtherDeliverablesNameTheirFolder) {
  LFileSetProgramDataFolderName("MovraVadHelper");
  EXPECT_EQ(Get(LFile::GetUserDataFolderApp), home + "/.local/share/MovraVadHelper");
}

TEST_F(SpecialFoldersTest, UnmappedKindFallsBackUnderHomeAndIsCreated) {
  char out[260];
  // 99 is none of the listed kinds. The fresh home has no Library either, so both levels of the
  // fallback have to be created.
  GetUserSpecialFolder(out, 99, "Library/Other");
  EXPECT_EQ(std::string(out), home + "/Library/Other");
  EXPECT_TRUE(IsFolder(out));
}

TEST_F(SpecialFoldersTest, ProgramFolder) {
  char program[260], help[260];
  LFile::GetProgramFolderApp(program);
  LFile::GetHelpFolder(help);
  EXPECT_TRUE(IsFolder(program));
  // Only the path is compared; the help folder need not exist for the test to pass.
  EXPECT_EQ(std::string(help), std::string(program) + "/resources/help");
}

}  // namespace
