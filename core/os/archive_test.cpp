/*
 * Unpacks and lists prepared zip archives and compares the results with the files they were made
 * from. One temporary folder serves the whole suite: a Python script fills it with the archives
 * once, and each fixture test then starts with an empty target folder inside it. Refusals are
 * checked twice, by the answer of LUnzipFile and by looking at the disk for anything written in or
 * beside the target. The last two tests need no archive and check the name rule and the list item
 * directly.
 */
#include "core/os/archive.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/threads/child_process.h"

namespace {

// Works on a copy of the command, because the argument vector must end with a null pointer: no
// count is passed along. The texts pointed to must live until the process has ended.
bool RunArgv(const std::vector<const char*>& command) {
  std::vector<const char*> argv = command;
  argv.push_back(nullptr);
  return LRunProcess(argv.data());
}

// Gives -1 for a folder that cannot be opened, so a check for 0 also fails when the folder itself
// is gone.
int CountEntries(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return -1;
  int n = 0;
  while (struct dirent* entry = readdir(dir))
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) n++;
  closedir(dir);
  return n;
}

class Archive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/movra-archive-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // mkdtemp has replaced the X characters in place, so pattern now holds the real folder name.
    base = pattern;
    const char* source = getenv("MOVRA_SOURCE_DIR");
    const std::string script =
        std::string(source ? source : "../..") + "/core/os/testdata/archive/make_zips.py";
    ASSERT_TRUE(RunArgv({"/usr/bin/python3", script.c_str(), base.c_str()}));
  }
  static void TearDownTestSuite() { RunArgv({"rm", "-rf", base.c_str()}); }

  void SetUp() override {
    out = base + "/out";
    // The outside folder goes too, or a file left there by an earlier test would make
    // NothingEscaped fail in a later one.
    RunArgv({"rm", "-rf", out.c_str(), (base + "/outside").c_str()});
    mkdir(out.c_str(), 0700);
  }

  std::string Zip(const char* name) const { return base + "/" + name; }
  // True when nothing landed beside the target folder.
  bool NothingEscaped() const {
    return access((base + "/escape.txt").c_str(), F_OK) != 0 && access((base + "/absolute.txt").c_str(), F_OK) != 0 &&
           access((base + "/outside/escape.txt").c_str(), F_OK) != 0;
  }

  static std::string base;
  std::string out;
};

std::string Archive::base;

// Splits good.list at its NUL bytes, so a name may hold blanks or line breaks. The last name needs
// no NUL after it: "a", NUL, "b" gives "a" at 0, then "b" from 2 to the end at 3, and start
// becomes 4, which ends the loop. An empty or unreadable list gives one empty name.
std::vector<std::string> GoodNames(const std::string& base) {
  std::ifstream in(base + "/good.list", std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    names.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

}  // namespace

TEST_F(Archive, UnpacksEveryFileExactly) {
  ASSERT_TRUE(LUnzipFile(Zip("good.zip").c_str(), out.c_str()));
  const std::vector<std::string> names = GoodNames(base);
  // A fixed count keeps the loop below from passing on a list that was not read.
  ASSERT_EQ(names.size(), 9u);
  for (const std::string& name : names) {
    const std::string original = base + "/src/" + name, copy = out + "/" + name;
    EXPECT_TRUE(RunArgv({"cmp", "-s", original.c_str(), copy.c_str()})) << name;
  }
  // The empty folder is not in good.list, so it is checked on its own.
  struct stat info;
  EXPECT_EQ(stat((out + "/emptydir").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
}

TEST_F(Archive, UnpackingAgainReplacesFiles) {
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // archive is unpacked.
  std::ofstream(out + "/plain.txt") << "changed by the user";
  mkdir((out + "/dir").c_str(), 0700);
  mkdir((out + "/dir/nested").c_str(), 0700);
  std::ofstream(out + "/dir/nested/deep.bin") << "short";
  ASSERT_TRUE(LUnzipFile(Zip("good.zip").c_str(), out.c_str()));
  for (const char* name : {"plain.txt", "dir/nested/deep.bin"}) {
    const std::string original = base + "/src/" + name, copy = out + "/" + name;
    EXPECT_TRUE(RunArgv({"cmp", "-s", original.c_str(), copy.c_str()})) << name;
  }
}

TEST_F(Archive, ArchivePathWithBlanksQuotesAndWildcards) {
  const std::string odd = base + "/my \"odd\" [zip]* 'file'.zip";
  ASSERT_TRUE(RunArgv({"cp", Zip("good.zip").c_str(), odd.c_str()}));
  // This folder does not exist yet, so the test also covers its creation.
  const std::string target = out + "/-target folder";
  ASSERT_TRUE(LUnzipFile(odd.c_str(), target.c_str()));
  EXPECT_TRUE(RunArgv({"cmp", "-s", (base + "/src/plain.txt").c_str(), (target + "/plain.txt").c_str()}));
  unlink(odd.c_str());
}

TEST_F(Archive, NothingUnpackedIsWritableByOthers) {
  ASSERT_TRUE(LUnzipFile(Zip("modes.zip").c_str(), out.c_str()));
  const struct {
    const char* name;
    mode_t mode;
  } expected[] = {{"open", 0755}, {"open/tool.sh", 0755}, {"setuid", 0755}, {"private.txt", 0600}};
  for (const auto& e : expected) {
    struct stat info;
    // lstat reads the mode of the entry itself and would not follow a link put in its place.
    ASSERT_EQ(lstat((out + "/" + e.name).c_str(), &info), 0) << e.name;
    // The mask drops the file type but keeps the set-user-id, set-group-id and sticky bits: a mode
    // of 04755 would stay 04755 and differ from 0755.
    EXPECT_EQ(info.st_mode & 07777, e.mode) << e.name;
  }
}

TEST_F(Archive, RefusesEntriesThatLandOutside) {
  for (const char* name : {"dotdot.zip", "nested_dotdot.zip", "backslash_dotdot.zip", "absolute.zip", "control.zip",
                           "symlink.zip", "unicode_path.zip"}) {
    EXPECT_FALSE(LUnzipFile(Zip(name).c_str(), out.c_str())) << name;
    // Refused before anything was written.
    EXPECT_EQ(CountEntries(out), 0) << name;
    EXPECT_TRUE(NothingEscaped()) << name;
  }
}

TEST_F(Archive, RefusesLinkEntriesWhateverSystemMadeThem) {
  // The "made by" systems of the entries of link_made_by_<n>.zip.
  for (int madeBy : {0, 1, 2, 3, 5, 6, 7, 10, 13, 16, 19, 30}) {
    // Called by hand to empty the target between archives, since the framework calls it just once
    // per test.
    SetUp();
    const std::string zip = Zip(("link_made_by_" + std::to_string(madeBy) + ".zip").c_str());
    EXPECT_FALSE(LUnzipFile(zip.c_str(), out.c_str())) << madeBy;
    struct stat info;
    // stat would also fail for a link whose target is missing and so hide an unpacked link; lstat
    // finds the link itself.
    EXPECT_NE(lstat((out + "/lnk").c_str(), &info), 0) << madeBy << ": the entry was unpacked";
    EXPECT_EQ(CountEntries(out), 0) << madeBy;
    // The file lies beside the target folder and must keep its text.
    std::ifstream victim(base + "/victim.txt");
    std::string text;
    std::getline(victim, text);
    EXPECT_EQ(text, "victim") << madeBy;
  }
}

TEST_F(Archive, RefusesToWriteThroughALinkInTheTarget) {
  const std::string outside = base + "/outside";
  mkdir(outside.c_str(), 0700);
  // The archive holds linked/escape.txt, so following this link would put the file into the
  // outside folder.
  ASSERT_EQ(symlink(outside.c_str(), (out + "/linked").c_str()), 0);
  EXPECT_FALSE(LUnzipFile(Zip("through_link.zip").c_str(), out.c_str()));
  EXPECT_TRUE(NothingEscaped());
  // The same archive into a folder without the link is fine.
  const std::string clean = out + "/clean";
  EXPECT_TRUE(LUnzipFile(Zip("through_link.zip").c_str(), clean.c_str()));
  // The file arrives here, which shows that the link caused the refusal above and not the archive.
  EXPECT_EQ(access((clean + "/linked/escape.txt").c_str(), F_OK), 0);
}

TEST_F(Archive, DamagedOrMissingArchivesFail) {
  EXPECT_FALSE(LUnzipFile(Zip("damaged.zip").c_str(), out.c_str()));
  EXPECT_FALSE(LUnzipFile(Zip("missing.zip").c_str(), out.c_str()));
  EXPECT_FALSE(LUnzipFile("", out.c_str()));
  EXPECT_FALSE(LUnzipFile(Zip("good.zip").c_str(), ""));
  // One check at the end covers all four failures, because the target is not emptied between them.
  EXPECT_EQ(CountEntries(out), 0);
}

TEST_F(Archive, ListsTheCentralDirectory) {
  LZipArchive archive(Zip("good.zip").c_str());
  LStringListTemplate<char> names;
  ASSERT_TRUE(archive.ListEntries(names));
  std::vector<std::string> expected = GoodNames(base);
  // The folder entry comes last in the archive and keeps its trailing slash in the listing.
  expected.push_back("emptydir/");
  ASSERT_EQ(names.GetCount(), expected.size());
  for (uint64_t i = 0; i < names.GetCount(); i++) EXPECT_EQ(std::string(names[i]), expected[i]);
  LZipArchive damaged(Zip("damaged.zip").c_str());
  EXPECT_FALSE(damaged.ListEntries(names));
}

// Only a whole component of two dots is refused, so "..a/b.." and "..." pass while "a/.." does
// not. Backslashes separate as well, and a drive letter counts as absolute.
TEST(ArchiveNames, SafeEntryNames) {
  struct Case {
    const char* name;
    bool safe;
  } cases[] = {
      {"a.txt", true},        {"dir/sub/", true},  {"..a/b..", true},   {"a/./b", true},  {"...", true},
      {"../a", false},        {"a/../b", false},   {"a/..", false},     {"..", false},    {"/etc/x", false},
      {"\\\\server\\x", false}, {"a\\..\\b", false}, {"C:/x", false},   {"a\nb", false},  {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(LZipEntryNameIsSafe(c.name), c.safe) << c.name;
}

TEST(ArchiveNames, StringListItemCutsOnACharacter) {
  LStringListItem item("short");
  EXPECT_EQ(item.next, nullptr);
  EXPECT_STREQ(item.text, "short");
  // 258 letters and a two-byte character make 260 bytes, one more than fits beside the NUL. A cut
  // at 259 would keep half of the character, so the whole character is dropped and 258 bytes
  // remain.
  std::string longText(258, 'a');
  longText += "\xC3\xA9";
  LStringListItem cut(longText.c_str());
  EXPECT_EQ(std::string(cut.text), std::string(258, 'a'));
}
