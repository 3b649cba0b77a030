/*
 * Runs LGetFolderSize on real files in a temporary folder that is made before each test and
 * removed after it. The tests write files of known length and compare the answer with their sum,
 * with and without sub-folders. Links, very long paths and folders that cannot be opened have
 * cases of their own.
 */
#include "core/os/folder_size.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/testing/test_support.h"

namespace {

void WriteBytes(const std::string& path, size_t n) { std::ofstream(path, std::ios::binary) << std::string(n, 'x'); }

class FolderSize : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = movra_testing::MakeTempFolder("movra-folder-size");
    ASSERT_FALSE(folder.empty());
  }
  void TearDown() override { movra_testing::RemoveTree(folder); }
  std::string folder;
};

}  // namespace

TEST_F(FolderSize, FilesAndSubfolders) {
  EXPECT_EQ(LGetFolderSize(folder.c_str(), true), 0);
  WriteBytes(folder + "/a.bin", 1000);
  WriteBytes(folder + "/b c.bin", 1000);
  mkdir((folder + "/sub").c_str(), 0700);
  WriteBytes(folder + "/sub/d.bin", 500);
  mkdir((folder + "/sub/deeper").c_str(), 0700);
  WriteBytes(folder + "/sub/deeper/e.bin", 25);
  WriteBytes(folder + "/..hidden", 3);
  // 1000 + 1000 + 500 + 25 + 3 = 2528. The 3 bytes of "..hidden" show that a name is not skipped
  // just because it starts with dots.
  EXPECT_EQ(LGetFolderSize(folder.c_str(), true), 2528);
  EXPECT_EQ(LGetFolderSize(folder.c_str(), false), 2003);
  EXPECT_EQ(LGetFolderSize((folder + "/sub").c_str(), false), 500);
}

TEST_F(FolderSize, LinksAreNotFollowedIntoFolders) {
  mkdir((folder + "/data").c_str(), 0700);
  WriteBytes(folder + "/data/f.bin", 4000);
  mkdir((folder + "/tree").c_str(), 0700);
  WriteBytes(folder + "/tree/g.bin", 100);
  // A link back up would loop; a link to a file counts as that file.
  ASSERT_EQ(symlink("..", (folder + "/tree/up").c_str()), 0);
  ASSERT_EQ(symlink("g.bin", (folder + "/tree/link.bin").c_str()), 0);
  ASSERT_EQ(symlink("missing", (folder + "/tree/dangling").c_str()), 0);
  struct stat up;
  ASSERT_EQ(stat(folder.c_str(), &up), 0);
  // g.bin and link.bin give 100 each and dangling gives 0. The link "up" adds the size of the
  // folder entry it names, which depends on the file system and is therefore read with stat.
  EXPECT_EQ(LGetFolderSize((folder + "/tree").c_str(), true), 200 + up.st_size);
}

TEST_F(FolderSize, DeepAndLongPathsCount) {
  // Paths well beyond 260 bytes, both by depth and by one long name.
  std::string path = folder;
  for (int level = 0; level < 6; level++) {
    path += "/" + std::string(80, char('a' + level));
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  }
  WriteBytes(path + "/deep.bin", 700);
  WriteBytes(folder + "/" + std::string(250, 'n'), 40);
  ASSERT_GT(path.size(), 400u);
  EXPECT_EQ(LGetFolderSize(folder.c_str(), true), 740);
  EXPECT_EQ(LGetFolderSize(folder.c_str(), false), 40);
}

TEST_F(FolderSize, MissingFolderIsZero) {
  EXPECT_EQ(LGetFolderSize((folder + "/missing").c_str(), true), 0);
  WriteBytes(folder + "/file", 10);
  // A plain file cannot be opened as a folder, so the answer is 0 and not its 10 bytes.
  EXPECT_EQ(LGetFolderSize((folder + "/file").c_str(), true), 0);
}
