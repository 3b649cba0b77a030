// Keeping the program in the desktop's launcher list: one desktop entry per
// program, none when a launcher already names it, stale ones of ours for
// programs in the Trash removed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <string>

#include "codecs/image/add_to_dock.h"
#include "core/testing/test_support.h"

namespace {

// Points XDG_DATA_HOME at a temporary folder, so the tests do not touch the user's own launchers.
// The applications folder below it is not created here, which leaves the first test to cover its
// creation.
class AddToDock : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = movra_testing::MakeTempFolder("add-to-dock");
    setenv("XDG_DATA_HOME", folder_.c_str(), 1);
    launchers_ = folder_ + "/applications";
  }
  void TearDown() override {
    unsetenv("XDG_DATA_HOME");
    movra_testing::RemoveTree(folder_);
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    // A folder that does not exist yet gives an empty list rather than a failure.
    if (DIR* d = opendir(launchers_.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
      closedir(d);
    }
    // readdir returns entries in no fixed order, so sorting is needed to compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string folder_, launchers_;
};

TEST_F(AddToDock, WritesOneValidLauncherOnce) {
  LMacAddToDock(nullptr);
  LMacAddToDock("");
  EXPECT_TRUE(Names().empty());
  LMacAddToDock("/opt/My $Apps/Movra.app");
  ASSERT_EQ(Names(), (std::vector<std::string>{"movra-kept-Movra.desktop"}));
  const std::string path = launchers_ + "/movra-kept-Movra.desktop";
  const std::string text = movra_testing::ReadFile(path);
  // The literal stands for two backslashes before the dollar sign in the file.
  EXPECT_NE(text.find("Exec=\"/opt/My \\\\$Apps/Movra.app\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Name=Movra\n"), std::string::npos);
  int status = -1;
  const std::string check = movra_testing::ReadCommand("desktop-file-validate '" + path + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << check;
  // Already kept: nothing changes; a launcher naming the program elsewhere counts too.
  movra_testing::WriteFile(path, "[Desktop Entry]\nExec=/opt/My $Apps/Movra.app\n");
  LMacAddToDock("/opt/My $Apps/Movra.app");
  LMacAddToDock("/usr/local/Movra.app");
  // The Exec line put there by hand has no quotes, so a rewrite by either call would show up as
  // changed text.
  EXPECT_EQ(movra_testing::ReadFile(path), "[Desktop Entry]\nExec=/opt/My $Apps/Movra.app\n");
  EXPECT_EQ(Names().size(), 1u);
}

// Both existing entries name Movra.app, so counting either as a launcher in use would stop the new
// one from being written. Only the one with the movra-kept- prefix goes; other.desktop stays
// although its program is in the Trash too.
TEST_F(AddToDock, LaunchersOfTrashedProgramsDoNotCountAndOursAreDropped) {
  ASSERT_EQ(mkdir(launchers_.c_str(), 0700), 0);
  movra_testing::WriteFile(launchers_ + "/movra-kept-Old.desktop",
                           "[Desktop Entry]\nExec=\"/home/u/.local/share/Trash/files/Movra.app\"\n");
  movra_testing::WriteFile(launchers_ + "/other.desktop", "[Desktop Entry]\nExec=/home/u/.Trash/Movra.app\n");
  LMacAddToDock("/opt/Movra.app");
  EXPECT_EQ(Names(), (std::vector<std::string>{"movra-kept-Movra.desktop", "other.desktop"}));
}

}  // namespace
