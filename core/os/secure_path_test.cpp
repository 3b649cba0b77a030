#include "core/os/secure_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "core/testing/test_support.h"

namespace {

// A tree a/b/file under a private folder, each case changing one thing.
TEST(SecurePath, OpensOnlyThroughFoldersNobodyElseCanChange) {
  const bool asRoot = geteuid() == 0;
  struct Case {
    const char* name;
    bool needsRoot;
    const char* path;  // under the case's folder
    bool folder;
    const char* why;  // the end of the reason; empty: it opens
    std::function<void(const std::string& base)> change;
  } cases[] = {
      {"a plain folder", false, "/a/b", true, "", [](const std::string&) {}},
      {"a plain file", false, "/a/b/file", false, "", [](const std::string&) {}},
      {"doubled and trailing slashes", false, "//a///b/", true, "", [](const std::string&) {}},
      {"a folder as a file", false, "/a/b", false, "b is not a regular file", [](const std::string&) {}},
      {"a file as a folder", false, "/a/b/file", true, "file: Not a directory", [](const std::string&) {}},
      {"a missing file", false, "/a/b/none", false, "No such file or directory", [](const std::string&) {}},
      {"a folder writable by others", false, "/a/b/file", false, "/a is writable by other users",
       [](const std::string& base) { chmod((base + "/a").c_str(), 0757); }},
      {"a folder writable by its group", false, "/a/b", true, "/a/b is writable by other users",
       [](const std::string& base) { chmod((base + "/a/b").c_str(), 0775); }},
      {"a file writable by others", false, "/a/b/file", false, "file is writable by other users",
       [](const std::string& base) { chmod((base + "/a/b/file").c_str(), 0646); }},
      {"a link on the way", false, "/link/b/file", false, "/link is a symbolic link",
       [](const std::string& base) { symlink("a", (base + "/link").c_str()); }},
      {"the file a link", false, "/a/b/link", false, "/a/b/link is a symbolic link",
       [](const std::string& base) { symlink("file", (base + "/a/b/link").c_str()); }},
      {"the folder a link", false, "/a/link", true, "/a/link is a symbolic link",
       [](const std::string& base) { symlink("b", (base + "/a/link").c_str()); }},
      {"a FIFO as the file", false, "/a/b/fifo", false, "fifo is not a regular file",
       [](const std::string& base) { mkfifo((base + "/a/b/fifo").c_str(), 0644); }},
      {"..", false, "/a/../a/b", true, "\".\" or \"..\" in", [](const std::string&) {}},
      {"a folder of another user", true, "/a/b/file", false, "/a/b is owned by another user (65534)",
       [](const std::string& base) { EXPECT_EQ(chown((base + "/a/b").c_str(), 65534, 65534), 0); }},
      {"root's folder writable by all with the sticky bit", true, "/a/b/file", false, "",
       [](const std::string& base) { chmod((base + "/a").c_str(), 01777); }},
      {"the folder itself writable by all with the sticky bit", true, "/a/b", true, "/a/b is writable by other users",
       [](const std::string& base) { chmod((base + "/a/b").c_str(), 01777); }},
  };
  for (const Case& c : cases) {
    if (c.needsRoot && !asRoot) {
      printf("skipped without root: %s\n", c.name);
      continue;
    }
    const std::string base = movra_testing::MakeTempFolder("secure-path");
    ASSERT_FALSE(base.empty());
    ASSERT_EQ(mkdir((base + "/a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((base + "/a/b").c_str(), 0755), 0);
    movra_testing::WriteFile(base + "/a/b/file", "content");
    c.change(base);
    std::string why;
    const int fd = LOpenSecurePath((base + c.path).c_str(), geteuid(), c.folder, why);
    if (!*c.why) {
      EXPECT_GE(fd, 0) << c.name << ": " << why;
      if (!c.folder && fd >= 0) {
        char text[16] = {};
        EXPECT_EQ(read(fd, text, sizeof(text)), 7) << c.name;
        EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
      }
    } else {
      EXPECT_EQ(fd, -1) << c.name;
      EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
    }
    if (fd >= 0) close(fd);
    movra_testing::RemoveTree(base);
  }
  std::string why;
  EXPECT_EQ(LOpenSecurePath("relative/path", geteuid(), true, why), -1);
  EXPECT_EQ(why, "not an absolute path: relative/path");
  EXPECT_EQ(LOpenSecurePath(nullptr, geteuid(), true, why), -1);
  const int rootFolder = LOpenSecurePath("/", geteuid(), true, why);
  EXPECT_GE(rootFolder, 0) << why;
  if (rootFolder >= 0) close(rootFolder);
}

}  // namespace
