#include "core/files/file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/threads/process_interface.h"

namespace {

class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/movra_files_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    root = templ;
  }
  void TearDown() override {
    std::system(("chmod -R u+w '" + root + "' 2>/dev/null; rm -rf '" + root + "'").c_str());
  }
  std::string Path(const std::string& relative) const { return root + "/" + relative; }
  void WriteFile(const std::string& relative, const std::string& bytes) {
    FILE* f = fopen(Path(relative).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  int Shell(const std::string& command) { return std::system(command.c_str()); }

  std::string root;
};

std::vector<std::string> List(LFile::FolderIterator& it) {
  std::vector<std::string> names;
  while (it.IsOpen()) {
    names.push_back(it.GetName());
    it.Next();
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(FolderTest, CreateFolderTree) {
  std::string deep = Path("a/b/c");
  EXPECT_TRUE(LFile::CreateFolderTree(deep.c_str()));
  EXPECT_TRUE(LFolderExists(deep.c_str()));
  // An existing folder answers false and changes nothing.
  EXPECT_FALSE(LFile::CreateFolderTree(deep.c_str()));
  EXPECT_TRUE(LFolderExists(deep.c_str()));
  WriteFile("plain", "x");
  EXPECT_FALSE(LFile::CreateFolderTree(Path("plain/sub").c_str()));
}

TEST_F(FolderTest, IteratorPatternsAndFiles) {
  WriteFile("a.txt", "1");
  WriteFile("B.TXT", "2");
  WriteFile("c.dat", "3");
  mkdir(Path("__MACOSX").c_str(), 0755);
  mkdir(Path("sub").c_str(), 0755);

  LFile::FolderIterator all(root.c_str());
  EXPECT_EQ(List(all), (std::vector<std::string>{"B.TXT", "a.txt", "c.dat", "sub"}));

  LFile::FolderIterator txt(root.c_str(), "*.txt");
  EXPECT_EQ(List(txt), (std::vector<std::string>{"B.TXT", "a.txt"}));

  // Opened on an existing file: only entries named like it (any case).
  LFile::FolderIterator one(Path("a.txt").c_str());
  EXPECT_EQ(List(one), (std::vector<std::string>{"a.txt"}));

  LFile::FolderIteratorAllFiles every(root.c_str());
  EXPECT_EQ(List(every), (std::vector<std::string>{".", "..", "B.TXT", "__MACOSX", "a.txt", "c.dat", "sub"}));

  LFile::FolderIterator missing(Path("none").c_str());
  EXPECT_FALSE(missing.IsOpen());
  LFile::FolderIterator notFolder;
  EXPECT_FALSE(notFolder.Open(Path("c.dat").c_str(), "*"));
}

TEST_F(FolderTest, CopyAndDeleteTrees) {
  ASSERT_TRUE(LFile::CreateFolderTree(Path("src/inner/deeper").c_str()));
  WriteFile("src/top.bin", std::string(100000, 'x'));
  WriteFile("src/inner/mid.txt", "middle");
  WriteFile("src/inner/deeper/leaf", "leaf");
  ASSERT_EQ(symlink("../top.bin", Path("src/inner/link").c_str()), 0);
  ASSERT_EQ(chmod(Path("src/inner/mid.txt").c_str(), 0640), 0);

  LFile::CopyFolderFiles(Path("src").c_str(), Path("dst/copy").c_str());
  EXPECT_EQ(Shell("diff -r --no-dereference '" + Path("src") + "' '" + Path("dst/copy") + "'"), 0);
  struct stat info;
  ASSERT_EQ(stat(Path("dst/copy/inner/mid.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  ASSERT_EQ(lstat(Path("dst/copy/inner/link").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));

  // A link to a folder is removed as a link; its target stays.
  ASSERT_EQ(symlink(Path("src").c_str(), Path("dst/copy/folderlink").c_str()), 0);
  EXPECT_TRUE(LFile::DeleteFolderTree(Path("dst").c_str()));
  EXPECT_FALSE(LFileExists(Path("dst").c_str()));
  EXPECT_TRUE(LFileExists(Path("src/inner/deeper/leaf").c_str()));

  EXPECT_FALSE(LFile::DeleteFolderTree(""));
  EXPECT_TRUE(LFile::DeleteFolderTreeAlways(Path("src").c_str()));
  EXPECT_FALSE(LFileExists(Path("src").c_str()));
}

TEST_F(FolderTest, DeleteFolderAndFilesLeavesSubFolders) {
  ASSERT_TRUE(LFile::CreateFolderTree(Path("f/sub").c_str()));
  WriteFile("f/a", "1");
  WriteFile("f/b", "2");
  EXPECT_FALSE(LFile::DeleteFolderAndFiles(Path("f").c_str()));
  EXPECT_FALSE(LFileExists(Path("f/a").c_str()));
  EXPECT_TRUE(LFolderExists(Path("f/sub").c_str()));
  rmdir(Path("f/sub").c_str());
  EXPECT_TRUE(LFile::DeleteFolderAndFiles(Path("f").c_str()));
}

// A folder below root whose path is exactly length bytes long.
std::string MakeFolderOfLength(const std::string& root, size_t length) {
  std::string path = root;
  while (path.size() < length) {
    size_t remaining = length - path.size();  // separator included
    // Steps of 101 bytes until one last step of 101 to 201 bytes.
    std::string component(remaining > 201 ? 100 : remaining - 1, 'd');
    path += "/" + component;
    if (mkdir(path.c_str(), 0700) != 0) return "";
  }
  return path;
}

TEST_F(FolderTest, PathsBeyondTheLimitAreNeverActedOnCut) {
  // A folder of 258 bytes: "<folder>/x" is longer than 259 bytes, and cut
  // to 259 bytes it names the folder itself ("<folder>/").
  std::string folder = MakeFolderOfLength(root, 258);
  ASSERT_EQ(folder.size(), 258u);
  ASSERT_EQ(mkdir((folder + "/child").c_str(), 0700), 0);
  FILE* f = fopen((folder + "/keep.txt").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fclose(f);
  FILE* inner = fopen((folder + "/child/inner").c_str(), "wb");
  ASSERT_NE(inner, nullptr);
  fclose(inner);
  // Deleting the child must not empty its parent: the child's entries cannot
  // be named, so it stays (false), and so does everything beside it.
  EXPECT_FALSE(LFile::DeleteFolderTree((folder + "/child").c_str()));
  EXPECT_TRUE(LFileExists((folder + "/keep.txt").c_str()));
  EXPECT_TRUE(LFileExists((folder + "/child/inner").c_str()));
  LFile::FolderIterator tooLong((folder + "/child").c_str());
  EXPECT_FALSE(tooLong.IsOpen());

  // Entries whose joined path would be cut are skipped, never handled under
  // the cut name: "abcdefgh" fits beside a 250-byte folder, "abcdefghij"
  // would be cut to "abcdefgh".
  ASSERT_EQ(mkdir(Path("s").c_str(), 0700), 0);
  std::string source = MakeFolderOfLength(Path("s"), 250);
  ASSERT_EQ(source.size(), 250u);
  for (const char* name : {"abcdefgh", "abcdefghij"}) {
    FILE* g = fopen((source + "/" + name).c_str(), "wb");
    ASSERT_NE(g, nullptr) << name;
    fputs(name, g);
    fclose(g);
  }
  LFile::FolderIterator it(source.c_str());
  int fitting = 0, cut = 0;
  for (; it.IsOpen(); it.Next()) {
    char entry[260];
    (it.GetPath(entry) ? fitting : cut)++;
  }
  EXPECT_EQ(fitting, 1);
  EXPECT_EQ(cut, 1);
  std::string copy = Path("copy");
  LFile::CopyFolderFiles(source.c_str(), copy.c_str());
  FILE* h = fopen((copy + "/abcdefgh").c_str(), "rb");
  ASSERT_NE(h, nullptr);
  char text[32] = {};
  fgets(text, sizeof text, h);
  fclose(h);
  EXPECT_STREQ(text, "abcdefgh");
  EXPECT_FALSE(LFileExists((copy + "/abcdefghij").c_str()));  // its source path cannot be named
  // The folder cannot go while an entry it cannot name remains.
  EXPECT_FALSE(LFile::DeleteFolderAndFiles(source.c_str()));
  EXPECT_TRUE(LFileExists((source + "/abcdefghij").c_str()));
  EXPECT_FALSE(LFileExists((source + "/abcdefgh").c_str()));
}

TEST_F(FolderTest, CopyFileKeepsDataModeTimesAndAttributes) {
  WriteFile("in.bin", std::string(300000, 'q') + "end");
  ASSERT_EQ(chmod(Path("in.bin").c_str(), 0604), 0);
  ASSERT_EQ(Shell("touch -d '2020-02-03 04:05:06.123456789' '" + Path("in.bin") + "'"), 0);
  // Extended attributes where the file system keeps them.
  bool xattrs = setxattr(Path("in.bin").c_str(), "user.movra", "hello", 5, 0) == 0;

  ASSERT_TRUE(LFile::CopyFile(Path("in.bin").c_str(), Path("out.bin").c_str()));
  EXPECT_EQ(Shell("cmp -s '" + Path("in.bin") + "' '" + Path("out.bin") + "'"), 0);
  struct stat a, b;
  ASSERT_EQ(stat(Path("in.bin").c_str(), &a), 0);
  ASSERT_EQ(stat(Path("out.bin").c_str(), &b), 0);
  EXPECT_EQ(b.st_mode & 07777, 0604u);
  EXPECT_EQ(a.st_mtim.tv_sec, b.st_mtim.tv_sec);
  EXPECT_EQ(a.st_mtim.tv_nsec, b.st_mtim.tv_nsec);
  if (xattrs) {
    char value[16] = {};
    EXPECT_EQ(getxattr(Path("out.bin").c_str(), "user.movra", value, sizeof value), 5);
    EXPECT_STREQ(value, "hello");
  }

  // An existing destination is replaced whole.
  WriteFile("small", "s");
  ASSERT_TRUE(LFile::CopyFile(Path("small").c_str(), Path("out.bin").c_str()));
  EXPECT_EQ(Shell("cmp -s '" + Path("small") + "' '" + Path("out.bin") + "'"), 0);

  EXPECT_FALSE(LFile::CopyFile(Path("missing").c_str(), Path("x").c_str()));
  EXPECT_FALSE(LFileExists(Path("x").c_str()));
}

TEST_F(FolderTest, SetFolderSecurityAllAccess) {
  ASSERT_TRUE(LFile::CreateFolderTree(Path("p/q").c_str()));
  WriteFile("p/q/f", "1");
  chmod(Path("p/q/f").c_str(), 0600);
  LFile::SetFolderSecurityAllAccess(Path("p").c_str());
  struct stat info;
  ASSERT_EQ(stat(Path("p/q/f").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0777u);
}

TEST_F(FolderTest, UniqueOrderedPath) {
  char out[260];
  LFile::MakeUniqueOrderedFilePath(out, root.c_str(), "clip", ".mp4");
  EXPECT_EQ(std::string(out), Path("clip.mp4"));
  WriteFile("clip.mp4", "");
  LFile::MakeUniqueOrderedFilePath(out, root.c_str(), "clip", ".mp4");
  EXPECT_EQ(std::string(out), Path("clip_0.mp4"));
  WriteFile("clip_0.mp4", "");
  LFile::MakeUniqueOrderedFilePath(out, root.c_str(), "clip", ".mp4");
  EXPECT_EQ(std::string(out), Path("clip_1.mp4"));
}

// Runs f in a child process and answers its exit status.
template <typename F>
int InChild(F f) {
  pid_t pid = fork();
  if (pid == 0) _exit(f());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(FolderTest, LockFiles) {
  std::string target = Path("Temp3.wav");
  {
    LLockFile first;
    ASSERT_TRUE(first.Lock(target.c_str()));
    EXPECT_EQ(std::string(first.GetLockPath()), Path("Temp3.lck"));
    EXPECT_TRUE(LFileExists(Path("Temp3.lck").c_str()));
    EXPECT_TRUE(LFile::TestFileShareWriteBlocked(Path("Temp3.lck").c_str()));

    // Another process cannot take it while we hold it.
    EXPECT_EQ(InChild([&] {
                LLockFile second;
                return second.Lock(target.c_str()) ? 1 : 0;
              }),
              0);
    // Locking another path releases the first lock and deletes its file.
    ASSERT_TRUE(first.Lock(Path("other.wav").c_str()));
    EXPECT_FALSE(LFileExists(Path("Temp3.lck").c_str()));
    EXPECT_EQ(InChild([&] {
                LLockFile second;
                return second.Lock(target.c_str()) ? 1 : 0;
              }),
              1);
  }
  // Destroying the holder removes its lock file.
  EXPECT_FALSE(LFileExists(Path("other.lck").c_str()));
  EXPECT_FALSE(LFile::TestFileShareWriteBlocked(Path("none").c_str()));

  // A folder that cannot be written holds no lock, so the answer is false.
  if (geteuid() != 0) {
    ASSERT_TRUE(LFile::CreateFolderTree(Path("ro").c_str()));
    chmod(Path("ro").c_str(), 0555);
    LLockFile holder;
    EXPECT_FALSE(holder.Lock(Path("ro/x.wav").c_str()));
    EXPECT_FALSE(holder.IsLocked());
  }
  LLockFile holder;
  EXPECT_FALSE(holder.Lock(Path("missing-folder/x.wav").c_str()));
  EXPECT_FALSE(holder.IsLocked());
}

// A job context that records its reports and asks to stop after a number of
// IsToStop calls.
class RecordingJob : public LProcessInterfaceVoid {
 public:
  int stopAfter = -1;
  int asked = 0;
  std::vector<double> progress;
  std::vector<std::string> status;
  bool IsToStop() override { return stopAfter >= 0 && asked++ >= stopAfter; }
  void SetStatus(const char* text, int line) override { status.push_back(std::to_string(line) + ":" + text); }
  void SetProgress(double fraction) override { progress.push_back(fraction); }
};

TEST_F(FolderTest, CopyJob) {
  std::string data;
  for (int i = 0; i < 1000000; i++) data += char('a' + i % 23);
  WriteFile("source.raw", data);
  ASSERT_EQ(Shell("touch -d '2019-05-06 07:08:09' '" + Path("source.raw") + "'"), 0);
  std::string destination = Path("a-rather-long-destination-name-for-the-status-line-of-the-copy.raw");

  RecordingJob job;
  EXPECT_EQ(Process(job, LProcessCopyFile{Path("source.raw").c_str(), destination.c_str()}), 0);
  EXPECT_EQ(Shell("cmp -s '" + Path("source.raw") + "' '" + destination + "'"), 0);
  EXPECT_EQ(Shell("test \"$(stat -c %Y '" + Path("source.raw") + "')\" = \"$(stat -c %Y '" + destination + "')\""), 0);
  ASSERT_GE(job.status.size(), 2u);
  EXPECT_EQ(job.status[0], "0:Copy File");
  EXPECT_EQ(job.status[1].size(), 2u + 50u);  // "1:" and 50 characters
  ASSERT_FALSE(job.progress.empty());
  EXPECT_EQ(job.progress.front(), 0.0);
  EXPECT_EQ(job.progress.back(), 1.0);
  EXPECT_TRUE(std::is_sorted(job.progress.begin(), job.progress.end()));
  EXPECT_LE(job.progress.size(), 102u);

  // Cancelled half-way: no destination is left.
  RecordingJob stopping;
  stopping.stopAfter = 15;
  EXPECT_EQ(Process(stopping, LProcessCopyFile{Path("source.raw").c_str(), Path("partial.raw").c_str()}), 1);
  EXPECT_FALSE(LFileExists(Path("partial.raw").c_str()));

  // Failures.
  RecordingJob failing;
  EXPECT_EQ(Process(failing, LProcessCopyFile{Path("source.raw").c_str(), Path("no/folder/x").c_str()}), 2);
  EXPECT_EQ(Process(failing, LProcessCopyFile{Path("missing").c_str(), Path("x").c_str()}), 2);

  // An empty source gives an empty destination.
  WriteFile("empty", "");
  EXPECT_EQ(Process(failing, LProcessCopyFile{Path("empty").c_str(), Path("empty.copy").c_str()}), 0);
  EXPECT_EQ(Shell("cmp -s '" + Path("empty") + "' '" + Path("empty.copy") + "'"), 0);

  // A destination locked elsewhere is not touched.
  WriteFile("busy", "keep me");
  int fd = open(Path("busy").c_str(), O_RDONLY);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  EXPECT_EQ(Process(failing, LProcessCopyFile{Path("source.raw").c_str(), Path("busy").c_str()}), 2);
  close(fd);
  EXPECT_EQ(Shell("grep -qx 'keep me' '" + Path("busy") + "'"), 0);
}

}  // namespace
