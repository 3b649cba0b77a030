/*
 * Tests the descriptor that LOpenSecurePath gives, or the reason it refuses with, and the answers
 * of LMayAccess, on real files in temporary folders. The first test builds a fresh tree for each
 * case it runs, spoils one thing in it and opens a path through it. The second gives files a mode
 * and sometimes an ACL, and asks what a described user may do with the open descriptor. The third
 * joins the two by passing a reader to the open. The users asked about are only described by their
 * ids: the test process never changes its own, so most cases also run without root.
 */
#include "core/os/secure_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "core/testing/test_support.h"

namespace {

// A tree a/b/file under a private folder, each case changing one thing.
TEST(SecurePath, OpensOnlyThroughFoldersNobodyElseCanChange) {
  // Only root can give a folder to another user, and a folder made by an ordinary user is not
  // root's, so the cases about ownership by others need this.
  const bool asRoot = geteuid() == 0;
  struct Case {
    const char* name;
    // The case is skipped, with a line printed, when the test does not run as root.
    bool needsRoot;
    const char* path;  // under the case's folder
    bool folder;
    // It is searched for anywhere in the reason, because the full text also holds the temporary
    // folder's path, which the table cannot know.
    const char* why;  // the end of the reason; empty: it opens
    // Runs after the tree a/b/file is built and before the open. base is the temporary folder,
    // without a trailing slash.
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
  // Every case gets its own tree and removes it at the end, so a changed mode, owner or link
  // cannot reach the next case.
  for (const Case& c : cases) {
    if (c.needsRoot && !asRoot) {
      printf("skipped without root: %s\n", c.name);
      continue;
    }
    const std::string base = movra_testing::MakeTempFolder("secure-path");
    ASSERT_FALSE(base.empty());
    // The process's file-creation mask can only clear bits of 0755, so neither folder starts out
    // writable by group or others; where a case needs that, its change uses chmod, which the mask
    // does not touch.
    ASSERT_EQ(mkdir((base + "/a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((base + "/a/b").c_str(), 0755), 0);
    movra_testing::WriteFile(base + "/a/b/file", "content");
    c.change(base);
    std::string why;
    // The tree belongs to the effective user, so that id is the owner to accept. In the case of
    // the other user's folder, b belongs to 65534, which is neither root nor this id.
    const int fd = LOpenSecurePath((base + c.path).c_str(), geteuid(), c.folder, why);
    if (!*c.why) {
      EXPECT_GE(fd, 0) << c.name << ": " << why;
      if (!c.folder && fd >= 0) {
        char text[16] = {};
        // "content" has 7 bytes and the buffer has room for 16, so a result of 7 shows that
        // reading starts at the beginning and that the whole file is there.
        EXPECT_EQ(read(fd, text, sizeof(text)), 7) << c.name;
        EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
      }
    } else {
      EXPECT_EQ(fd, -1) << c.name;
      EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
    }
    // Also reached when a path that should have been refused was opened, so a failed case leaks no
    // descriptor.
    if (fd >= 0) close(fd);
    movra_testing::RemoveTree(base);
  }
  std::string why;
  EXPECT_EQ(LOpenSecurePath("relative/path", geteuid(), true, why), -1);
  EXPECT_EQ(why, "not an absolute path: relative/path");
  EXPECT_EQ(LOpenSecurePath(nullptr, geteuid(), true, why), -1);
  // "/" has no component to walk through, so the root folder itself is what must open.
  const int rootFolder = LOpenSecurePath("/", geteuid(), true, why);
  EXPECT_GE(rootFolder, 0) << why;
  if (rootFolder >= 0) close(rootFolder);
}

// An access ACL as the kernel keeps it: version 2, then tag, bits, id.
std::string Acl(const std::vector<std::vector<unsigned>>& entries) {
  // The length 4 is needed: without it the string would end at the first zero byte and hold only
  // the 2.
  std::string bytes("\x02\0\0\0", 4);
  for (const auto& e : entries) {
    // Each entry takes 8 bytes: 2 for the tag, 2 for the bits and 4 for the id. Five entries after
    // the 4 byte header make 44 bytes.
    const uint16_t tag = static_cast<uint16_t>(e[0]), bits = static_cast<uint16_t>(e[1]);
    // Only an entry for a named user or group carries an id; the others get the value that stands
    // for no id.
    const uint32_t id = e.size() > 2 ? e[2] : 0xFFFFFFFFu;
    bytes.append(reinterpret_cast<const char*>(&tag), 2);
    bytes.append(reinterpret_cast<const char*>(&bits), 2);
    bytes.append(reinterpret_cast<const char*>(&id), 4);
  }
  return bytes;
}

// Whether another user may read, write or search, as the kernel would
// answer: the owner's, group's and others' bits, and an access ACL's
// entries (a named user, within the mask) where the file has one.
TEST(SecurePath, AccessIsJudgedForTheGivenUser) {
  const bool asRoot = geteuid() == 0;
  // The file's owner and group: the test's own, or (as root, which may
  // do everything) another user's.
  const uid_t owner = asRoot ? 61040 : geteuid();
  const gid_t group = asRoot ? 61040 : getegid();
  // member has the file's group only among its supplementary groups, its primary group being
  // 61031, so its cases pass only if that list is looked at. other shares neither id with the file
  // when the test runs as root.
  const LPathUser ownerUser{owner, group, {}}, member{61031, 61031, {group}}, other{61030, 61030, {}};
  // The kernel accepts an ACL only with its entries in the order of these tags, and wants a mask
  // entry as soon as a user is named, which is why each list in the table has one.
  enum : unsigned { kUserObj = 1, kUser = 2, kGroupObj = 4, kMask = 0x10, kOther = 0x20 };
  struct Case {
    const char* name;
    mode_t mode;
    std::string acl;
    LPathUser user;
    // What a named user gets is its entry and'd with the mask entry: 4 with mask 6 leaves 4, so
    // writing (2) is refused, and 6 with mask 0 leaves nothing. An entry of 0 refuses even where
    // the others' entry is 4, since the first entry that matches the user decides.
    int mask;
    bool may;
  } cases[] = {
      {"the owner reads and writes", 0600, "", ownerUser, R_OK | W_OK, true},
      {"a member of the group reads", 0640, "", member, R_OK, true},
      {"a member of the group does not write", 0640, "", member, W_OK, false},
      {"another user does not read", 0640, "", other, R_OK, false},
      {"another user reads by the others' bits", 0604, "", other, R_OK, true},
      {"the owner's bits, not the others', are the owner's", 0066, "", ownerUser, R_OK, false},
      {"root may do everything", 0000, "", LPathUser{}, R_OK | W_OK | X_OK, true},
      {"a named user of the ACL reads", 0640, Acl({{kUserObj, 6}, {kUser, 4, 61030}, {kGroupObj, 4}, {kMask, 4}, {kOther, 0}}),
       other, R_OK, true},
      {"a named user does not write past its entry", 0640,
       Acl({{kUserObj, 6}, {kUser, 4, 61030}, {kGroupObj, 4}, {kMask, 6}, {kOther, 0}}), other, W_OK, false},
      {"the mask narrows a named user", 0600, Acl({{kUserObj, 6}, {kUser, 6, 61030}, {kGroupObj, 4}, {kMask, 0}, {kOther, 0}}),
       other, R_OK, false},
      {"a named user's entry stands before the others'", 0604,
       Acl({{kUserObj, 6}, {kUser, 0, 61030}, {kGroupObj, 4}, {kMask, 4}, {kOther, 4}}), other, R_OK, false},
  };
  const std::string base = movra_testing::MakeTempFolder("secure-access");
  ASSERT_FALSE(base.empty());
  int n = 0;
  for (const Case& c : cases) {
    // A file of its own for each case, so that no ACL is left over from the case before.
    const std::string file = base + "/file" + std::to_string(n++);
    movra_testing::WriteFile(file, "x");
    if (asRoot) {
      ASSERT_EQ(chown(file.c_str(), owner, group), 0);
    }
    ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
    // The ACL must come after the chmod: on a file that has an ACL, chmod rewrites the mask entry
    // from the group bits, and the case would test another mask than its table row names.
    if (!c.acl.empty()) {
      ASSERT_EQ(setxattr(file.c_str(), "system.posix_acl_access", c.acl.data(), c.acl.size(), 0), 0) << c.name;
    }
    // This open is made with the test's own rights, not those of c.user; the descriptor only tells
    // LMayAccess which file is meant.
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      // Without root a file its owner cannot read is not opened to look at.
      printf("not opened: %s\n", c.name);
      continue;
    }
    EXPECT_EQ(LMayAccess(fd, c.user, c.mask), c.may) << c.name;
    close(fd);
  }
  movra_testing::RemoveTree(base);
}

// With a reader, nothing is looked up in a folder the reader could not
// search: a path there is refused as a missing one is, whether or not it
// exists; a path the reader reaches opens.
TEST(SecurePath, OnlyWhatTheReaderCanReachIsLookedAt) {
  const LPathUser other{61030, 61030, {}};
  const std::string base = movra_testing::MakeTempFolder("secure-reach");
  ASSERT_FALSE(base.empty());
  // Without search permission for others on the temporary folder itself, the reader would be
  // stopped there and the two paths under /open would tell nothing.
  ASSERT_EQ(chmod(base.c_str(), 0755), 0);
  for (const char* folder : {"/closed", "/closed/there", "/open", "/open/there"})
    ASSERT_EQ(mkdir((base + folder).c_str(), 0755), 0);
  // Closed only now, after the folder inside it was made. /closed/there keeps its own 0755, so a
  // refusal can only come from the folder above it.
  ASSERT_EQ(chmod((base + "/closed").c_str(), 0700), 0);
  struct Case {
    const char* path;
    bool opens;
  } cases[] = {{"/closed/there", false}, {"/closed/missing", false}, {"/open/there", true}, {"/open/missing", false}};
  for (const Case& c : cases) {
    std::string why;
    // The owner to accept stays the test's user while the reader is somebody else, so the
    // ownership rule is met and only the reader's reach decides.
    const int fd = LOpenSecurePath((base + c.path).c_str(), geteuid(), true, why, &other);
    EXPECT_EQ(fd >= 0, c.opens) << c.path << ": " << why;
    if (fd >= 0) close(fd);
    // Its owner reaches what is there.
    const LPathUser self{geteuid(), getegid(), {}};
    const int own = LOpenSecurePath((base + c.path).c_str(), geteuid(), true, why, &self);
    // For the owner the two closed paths differ again: /closed/there opens, and just the paths
    // with "missing" in their name fail.
    EXPECT_EQ(own >= 0, std::string(c.path).find("missing") == std::string::npos) << c.path << ": " << why;
    if (own >= 0) close(own);
  }
  movra_testing::RemoveTree(base);
}

}  // namespace
