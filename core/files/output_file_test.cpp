// Output files in a folder that another user can write: a symbolic link,
// a named pipe, another user's file or a second name of one of the user's
// own files planted at the name of an output never gets what the output
// writes, and temporary files beside an output get new unique names. A file
// that takes another's place in a group folder without the sticky bit, and
// a name removed there, are never another member's file; the user's private
// folder is reached only through folders nobody else may change.
#include "core/files/output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "core/files/file.h"
#include "core/testing/child_process.h"
#include "core/testing/other_user.h"
#include "core/testing/planted_outputs.h"
#include "core/testing/test_support.h"
#include "core/threads/process_interface.h"

// Set while a test plays a file system that takes no flags of renameat2
// (no exchange, no RENAME_NOREPLACE): the call then fails with EINVAL.
std::atomic<bool> gRenameFlagsRefused{false};

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) noexcept {
  if (flags != 0 && gRenameFlagsRefused) {
    errno = EINVAL;
    return -1;
  }
  return int(syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags));
}

namespace {

using movra_testing::ReadFile;
using movra_testing::WriteFile;

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = movra_testing::MakeTempFolder("movra-output-file");
    ASSERT_FALSE(m_root.empty());
    m_shared = m_root + "/shared";
    m_victim = m_root + "/home/victim.txt";
    ASSERT_EQ(mkdir(m_shared.c_str(), 0777), 0);
    ASSERT_EQ(mkdir((m_root + "/home").c_str(), 0700), 0);
    WriteFile(m_victim, "the victim's own text\n");
  }
  void TearDown() override { movra_testing::RemoveTree(m_root); }
  // Plants a link to the victim's file at name in the shared folder.
  std::string Plant(const std::string& name) {
    const std::string path = m_shared + "/" + name;
    EXPECT_EQ(symlink(m_victim.c_str(), path.c_str()), 0);
    return path;
  }
  // Plants a second name of the victim's own file (a hard link) at name in
  // the shared folder.
  std::string PlantHardLink(const std::string& name) {
    const std::string path = m_shared + "/" + name;
    EXPECT_EQ(link(m_victim.c_str(), path.c_str()), 0);
    return path;
  }
  bool VictimUntouched() const { return ReadFile(m_victim) == "the victim's own text\n"; }
  // A new folder of the user's own in the shared folder, for a case of a
  // table.
  std::string MakeCaseFolder() {
    const std::string folder = m_shared + "/case-" + std::to_string(m_cases++);
    EXPECT_EQ(mkdir(folder.c_str(), 0700), 0);
    return folder;
  }

  std::string m_root, m_shared, m_victim;
  int m_cases = 0;
};

class ErrorKeeper : public LProcessInterfaceVoid {
 public:
  void SetError(const char* text) override { error = text; }
  std::string error;
};

TEST_F(OutputFileTest, ALinkAtTheNameIsRefusedAndARegularFileReplaced) {
  const std::string link = Plant("out.bin");
  errno = 0;
  EXPECT_EQ(LOpenOutputFile(link.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), -1);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(LOutputFileErrorReason(link.c_str(), ELOOP), "it is a symbolic link, which is not followed");
  EXPECT_TRUE(VictimUntouched());
  struct stat info;
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));

  // A regular file at the name is opened and truncated as before.
  const std::string plain = m_shared + "/plain.bin";
  WriteFile(plain, "old contents");
  const int fd = LOpenOutputFile(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_NE(fd, -1);
  EXPECT_EQ(write(fd, "new", 3), 3);
  EXPECT_EQ(close(fd), 0);
  EXPECT_EQ(ReadFile(plain), "new");
  EXPECT_EQ(LOutputFileErrorReason(plain.c_str(), ENOSPC), strerror(ENOSPC));
}

// The ways the writers open their outputs.
const struct {
  const char* name;
  int flags;
} kWriterOpens[] = {
    {"create, truncate", O_WRONLY | O_CREAT | O_TRUNC},
    {"create, lock, then truncate", O_RDWR | O_CREAT},
    {"create, truncate, no waiting", O_RDWR | O_CREAT | O_TRUNC | O_NONBLOCK},
    {"an existing file, truncated", O_WRONLY | O_TRUNC},
};

// Opens path as a writer would and, when that succeeds, writes into it:
// whether the open succeeded.
bool OpenAndWrite(const std::string& path, int flags) {
  const int fd = LOpenOutputFile(path.c_str(), flags, 0644);
  if (fd == -1) return false;
  EXPECT_EQ(write(fd, "leaked", 6), 6);
  close(fd);
  return true;
}

TEST_F(OutputFileTest, ANamedPipeAtTheNameIsNeitherWaitedForNorWrittenInto) {
  const std::string path = m_shared + "/talk.txt";
  for (const auto& open : kWriterOpens) {
    SCOPED_TRACE(open.name);
    {
      movra_testing::PlantedPipe pipe(path);
      errno = 0;
      EXPECT_FALSE(OpenAndWrite(path, open.flags));
      EXPECT_EQ(errno, EEXIST);
      EXPECT_EQ(LOutputFileErrorReason(path.c_str(), EEXIST), "it is a named pipe");
      EXPECT_EQ(pipe.Received(), "");
      EXPECT_TRUE(pipe.IsAtItsName());
    }
    ASSERT_EQ(unlink(path.c_str()), 0);
  }
  // Nobody at the pipe's other end: the open neither waits nor succeeds.
  ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
  movra_testing::HangGuard guard(5);
  errno = 0;
  EXPECT_EQ(LOpenOutputFile(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), -1);
  EXPECT_EQ(errno, EEXIST);
}

TEST_F(OutputFileTest, AnotherUsersFileAtTheNameIsLeftAsItIs) {
  const std::string path = m_shared + "/talk.txt", theirs = "the other user's notes\n";
  if (!movra_testing::PlantOtherUsersFile(path, theirs))
    GTEST_SKIP() << "only root can give a file to another user";
  for (const auto& open : kWriterOpens) {
    SCOPED_TRACE(open.name);
    errno = 0;
    // Writable by everybody, and root may open it: only its owner refuses it.
    EXPECT_FALSE(OpenAndWrite(path, open.flags));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(LOutputFileErrorReason(path.c_str(), EEXIST), "it belongs to another user");
    EXPECT_TRUE(movra_testing::IsOtherUsersFileUntouched(path, theirs));
  }
  EXPECT_FALSE(LOutputNameUsable(path.c_str()));
}

// A second name of the user's own file (a hard link another user made in
// the shared folder): whatever the way of opening, the file is neither
// truncated nor written, and the reason names its other names.
TEST_F(OutputFileTest, AFileWithOtherNamesAtTheNameIsLeftAsItIs) {
  const std::string path = PlantHardLink("talk.txt");
  for (const auto& open : kWriterOpens) {
    SCOPED_TRACE(open.name);
    errno = 0;
    EXPECT_FALSE(OpenAndWrite(path, open.flags));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(LOutputFileErrorReason(path.c_str(), EEXIST), "it has other names (hard links)");
    EXPECT_TRUE(VictimUntouched());
  }
  struct stat info;
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_nlink, 2u);
  EXPECT_FALSE(LOutputNameUsable(path.c_str()));
}

TEST_F(OutputFileTest, WhatANameMayHoldForAnOutput) {
  const std::string folder = m_shared + "/folder", own = m_shared + "/own.txt", pipe = m_shared + "/pipe";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(pipe.c_str(), 0666), 0);
  WriteFile(own, "mine");
  const std::string link = Plant("link.txt"), dangling = m_shared + "/dangling.txt",
                    linked = PlantHardLink("linked.txt");
  ASSERT_EQ(symlink((m_root + "/nowhere").c_str(), dangling.c_str()), 0);
  errno = 0;
  EXPECT_FALSE(OpenAndWrite(folder, O_RDWR | O_CREAT | O_TRUNC));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(LOutputFileErrorReason(folder.c_str(), EEXIST), "it is a folder");
  EXPECT_FALSE(OpenAndWrite(dangling, O_WRONLY | O_CREAT | O_TRUNC));
  EXPECT_EQ(errno, ELOOP);
  struct stat info;
  EXPECT_EQ(lstat((m_root + "/nowhere").c_str(), &info), -1);
  // A device the user names (what /dev/null takes is lost on purpose).
  EXPECT_TRUE(OpenAndWrite("/dev/null", O_WRONLY | O_CREAT | O_TRUNC));

  const struct {
    std::string path;
    bool usable;
  } names[] = {{m_shared + "/missing.txt", true}, {own, true},      {folder, false},
               {pipe, false},                     {link, false},    {dangling, false},
               {linked, false}};
  for (const auto& n : names) EXPECT_EQ(LOutputNameUsable(n.path.c_str()), n.usable) << n.path;
  EXPECT_TRUE(VictimUntouched());
}

TEST_F(OutputFileTest, TemporariesBesideAFileGetNewNamesOfTheirOwn) {
  const std::string target = m_shared + "/Recording.mp4";
  // What a fixed name would have been, planted in advance.
  Plant(".Recording.mp4.repairing");
  std::string first, second;
  const int a = LCreateTemporaryBeside(target.c_str(), "repairing", 0600, first);
  const int b = LCreateTemporaryBeside(target.c_str(), "repairing", 0640, second);
  ASSERT_NE(a, -1);
  ASSERT_NE(b, -1);
  EXPECT_NE(first, second);
  const std::string prefix = m_shared + "/.Recording.mp4.repairing.";
  EXPECT_EQ(first.compare(0, prefix.size(), prefix), 0) << first;
  EXPECT_EQ(first.size(), prefix.size() + 6) << first;
  EXPECT_EQ(write(a, "copy", 4), 4);
  struct stat info;
  ASSERT_EQ(lstat(first.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(lstat(second.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_NE(fcntl(a, F_GETFD) & FD_CLOEXEC, 0);
  close(a);
  close(b);
  EXPECT_EQ(ReadFile(first), "copy");
  EXPECT_TRUE(VictimUntouched());

  // A folder that does not exist, and a path without a name.
  std::string none;
  EXPECT_EQ(LCreateTemporaryBeside((m_root + "/missing/x").c_str(), "t", 0600, none), -1);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(LCreateTemporaryBeside((m_shared + "/").c_str(), "t", 0600, none), -1);
}

TEST_F(OutputFileTest, TheFileWritersOfThisLibraryNeverWriteThroughALink) {
  const std::string source = m_root + "/source.txt";
  WriteFile(source, "copied text\n");
  std::string reason;  // what the copy job is to say of the planted link
  const struct {
    const char* name;
    const char* planted;  // the name the link is planted at
    std::function<bool(const std::string& path)> write;  // true when written
    const char* error;    // what the writer reports, or null
  } cases[] = {
      {"whole file", "whole.txt",
       [](const std::string& path) { return LFile::WriteWholeFile(path.c_str(), "overwritten", 11, 0600); }, nullptr},
      {"copy job", "copy.txt",
       [&](const std::string& path) {
         ErrorKeeper job;
         const bool copied = Process(job, LProcessCopyFile{source.c_str(), path.c_str()}) == 0;
         EXPECT_NE(job.error.find(reason), std::string::npos) << job.error;
         return copied;
       },
       nullptr},
      {"lock file", "locked.lck",
       [&](const std::string&) {
         LLockFile lock;
         return lock.Lock((m_shared + "/locked.wav").c_str());
       },
       nullptr},
  };
  const struct {
    const char* name;
    std::function<std::string(const std::string& name)> plant;
    const char* reason;
  } links[] = {{"symbolic link", [this](const std::string& n) { return Plant(n); }, "is a symbolic link"},
               {"hard link", [this](const std::string& n) { return PlantHardLink(n); },
                "it has other names (hard links)"}};
  for (const auto& l : links)
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(l.name) + ", " + c.name);
      reason = l.reason;
      const std::string path = l.plant(c.planted);
      EXPECT_FALSE(c.write(path));
      EXPECT_TRUE(VictimUntouched());
      ASSERT_EQ(unlink(path.c_str()), 0);
    }
}

TEST_F(OutputFileTest, ADescriptorPathOpensTheSameFile) {
  const std::string path = m_shared + "/named.bin";
  const int fd = LOpenOutputFile(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_NE(fd, -1);
  // The name now belongs to somebody else's link: the descriptor's path
  // still reaches the file that was opened.
  ASSERT_EQ(rename(path.c_str(), (m_shared + "/moved.bin").c_str()), 0);
  Plant("named.bin");
  const int again = open(LFileDescriptorPath(fd).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  ASSERT_NE(again, -1);
  EXPECT_EQ(write(again, "through fd", 10), 10);
  close(again);
  close(fd);
  EXPECT_EQ(ReadFile(m_shared + "/moved.bin"), "through fd");
  EXPECT_TRUE(VictimUntouched());
}

// A file the user names is opened without waiting, whatever has its name: a
// regular file (through the user's own link too) is read, blocking; a named
// pipe without a writer, a link to a device, a folder and a socket are
// refused at once with what they are. Each opening runs in a child that is
// killed when it gives no answer.
TEST_F(OutputFileTest, ANamedFileOpensWithoutWaitingAndOnlyARegularFileIsRead) {
  const std::string pipe = m_shared + "/song.flac";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0666), 0);
  const std::string zero = m_shared + "/zero.wav";
  ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
  const std::string folder = m_shared + "/folder.dart";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string socketPath = m_shared + "/socket.mp3";
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_NE(listener, -1);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const std::string linked = m_shared + "/mine.wav";
  ASSERT_EQ(symlink(m_victim.c_str(), linked.c_str()), 0);

  const struct {
    const char* name;
    std::string path;
    std::string answer;  // "read <text> blocking <0|1>", or "errno <name>: <reason>"
  } cases[] = {
      {"named pipe without a writer", pipe, "errno EINVAL: it is a named pipe"},
      {"link to /dev/zero", zero, "errno EINVAL: it is a device"},
      {"folder", folder, "errno EINVAL: it is a folder"},
      {"socket", socketPath, "errno EINVAL: it is a socket"},
      {"missing", m_shared + "/missing.wav", "errno ENOENT: " + std::string(strerror(ENOENT))},
      {"the user's link to a regular file", linked, "read the victim's own text\n blocking 1"},
      {"regular file", m_victim, "read the victim's own text\n blocking 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = movra_testing::AnswerInChild(20, [&] {
      std::string reason = "(untouched)";
      const int fd = LOpenNamedFileForReading(c.path.c_str(), &reason);
      if (fd == -1) {
        const int error = errno;
        return std::string("errno ") + (error == EINVAL ? "EINVAL" : error == ENOENT ? "ENOENT" : strerror(error)) +
               ": " + reason;
      }
      char text[256] = {};
      const ssize_t n = read(fd, text, sizeof text - 1);
      const bool blocking = (fcntl(fd, F_GETFL) & O_NONBLOCK) == 0;
      close(fd);
      return "read " + std::string(text, size_t(std::max<ssize_t>(n, 0))) + " blocking " +
             (blocking ? "1" : "0") + (reason.empty() ? "" : " reason " + reason);
    });
    EXPECT_EQ(answer, c.answer);
    // The reason is told from the name too, for a reader that failed
    // without it.
    const size_t colon = c.answer.find("EINVAL: ");
    EXPECT_EQ(LNamedFileRefusal(c.path.c_str()), colon == std::string::npos ? "" : c.answer.substr(colon + 8));
  }
  close(listener);
}

// What a name holds, by the text of the file (the files of a test each
// hold a text of their own): "" when nothing has the name.
std::string Held(const std::string& name) {
  struct stat info;
  return lstat(name.c_str(), &info) == 0 ? ReadFile(name) : std::string();
}

// The user's file ("recording") written at target, open, and a new file
// made beside it (".<name>.new.XXXXXX"), open for writing.
struct FileAndNewOne {
  int recording = -1;
  int made = -1;
  std::string source;  // the new file's name
};
FileAndNewOne MakeFileAndNewOne(const std::string& target) {
  FileAndNewOne files;
  WriteFile(target, "recording");
  files.recording = open(target.c_str(), O_RDONLY | O_CLOEXEC);
  files.made = LCreateTemporaryBeside(target.c_str(), "new", 0600, files.source);
  EXPECT_NE(files.recording, -1);
  EXPECT_NE(files.made, -1);
  return files;
}

// A file made beside another takes its place, by an exchange of the names
// or, where the file system has none, by a rename right after both were
// looked at; with nothing to replace, only while the name is free. When
// another file has either name, nothing moves and the reason says which.
// The replaced file's name is removed, and nothing else is left behind.
TEST_F(OutputFileTest, ANewFileTakesAnothersPlaceOnlyWhileEachNameHoldsItsFile) {
  enum Before { kBothNamed, kOtherAtTarget, kOtherAtSource, kTargetFree, kTargetTakenUnasked };
  const struct {
    const char* name;
    Before before;
    bool replaced;
    const char* reason;
    const char* target;  // what the target's name holds after
    const char* source;  // what the new file's name holds after
  } cases[] = {
      {"both names hold their files", kBothNamed, true, "", "new", ""},
      {"another file at the replaced file's name", kOtherAtTarget, false,
       "another file took the name of the file to be replaced", "other", "new"},
      {"another file at the new file's name", kOtherAtSource, false, "another file took the new file's name",
       "recording", "other"},
      {"nothing to replace, the name free", kTargetFree, true, "", "new", ""},
      {"nothing to replace, the name taken", kTargetTakenUnasked, false, "another file took the name", "recording",
       "new"},
  };
  for (const bool flagsRefused : {false, true})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (flagsRefused ? ", a file system without exchanges" : ""));
      const std::string folder = MakeCaseFolder();
      const std::string target = folder + "/rec.bin";
      const FileAndNewOne files = MakeFileAndNewOne(target);
      const int recording = files.recording, made = files.made;
      const std::string& source = files.source;
      ASSERT_EQ(write(made, "new", 3), 3);
      int replaced = recording;
      if (c.before == kOtherAtTarget) {
        ASSERT_EQ(rename(target.c_str(), (folder + "/moved").c_str()), 0);
        WriteFile(target, "other");
      } else if (c.before == kOtherAtSource) {
        ASSERT_EQ(rename(source.c_str(), (folder + "/moved").c_str()), 0);
        WriteFile(source, "other");
      } else if (c.before == kTargetFree) {
        ASSERT_EQ(unlink(target.c_str()), 0);
        replaced = -1;
      } else if (c.before == kTargetTakenUnasked) {
        replaced = -1;
      }
      const int entries = movra_testing::CountEntriesStartingWith(folder, "");
      gRenameFlagsRefused = flagsRefused;
      std::string reason = "(untouched)";
      const bool done = LReplaceNamedFile(source, made, target, replaced, reason);
      gRenameFlagsRefused = false;
      EXPECT_EQ(done, c.replaced);
      EXPECT_EQ(reason, c.reason);
      EXPECT_EQ(Held(target), c.target);
      EXPECT_EQ(Held(source), c.source);
      if (c.replaced) {
        EXPECT_TRUE(LNameHoldsOpenFile(target, made));
        // The replaced file is gone, with no folder or copy beside.
        struct stat old;
        ASSERT_EQ(fstat(recording, &old), 0);
        EXPECT_EQ(old.st_nlink, 0u);
        EXPECT_EQ(movra_testing::CountEntriesStartingWith(folder, ""), entries - (replaced != -1 ? 1 : 0))
            << movra_testing::ReadCommand("ls -a '" + folder + "'");
      } else {
        EXPECT_EQ(movra_testing::CountEntriesStartingWith(folder, ""), entries);
      }
      close(made);
      close(recording);
    }
}

// A name is removed only while it holds the file open: another file that
// has the name stays, and no folder is left beside either.
TEST_F(OutputFileTest, ANameIsRemovedOnlyWhileItHoldsTheOpenFile) {
  const struct {
    const char* name;
    bool swapped;  // another file took the name
    bool missing;  // nothing has the name
  } cases[] = {{"the name holds the file", false, false},
               {"another file has the name", true, false},
               {"nothing has the name", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = MakeCaseFolder();
    const std::string name = folder + "/.rec.bin.new.abcdef";
    WriteFile(name, "mine");
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_NE(fd, -1);
    if (c.swapped) {
      ASSERT_EQ(rename(name.c_str(), (folder + "/moved").c_str()), 0);
      WriteFile(name, "theirs");
    }
    if (c.missing) {
      ASSERT_EQ(unlink(name.c_str()), 0);
    }
    EXPECT_EQ(LRemoveNameOfOpenFile(name, fd), !c.swapped && !c.missing);
    EXPECT_EQ(Held(name), c.swapped ? "theirs" : "");
    struct stat info;
    ASSERT_EQ(fstat(fd, &info), 0);
    EXPECT_EQ(info.st_nlink, c.swapped ? 1u : 0u);
    EXPECT_EQ(movra_testing::CountEntriesStartingWith(folder, ".removing."), 0);
    close(fd);
  }
}

// In a group folder without the sticky bit, another member swaps a file of
// theirs with the new file's name in a tight loop (their file holds that
// name about half of the time) while it takes the place of the user's
// file, 300 times: a replacement that succeeds never leaves their file at
// the replaced name, their file is never removed, and the user's file is
// either replaced by the new one or still there (at some name).
TEST_F(OutputFileTest, AMemberSwappingNamesNeverGetsTheirFileToTheReplacedName) {
  const std::string group = m_root + "/group";
  ASSERT_EQ(mkdir(group.c_str(), 0700), 0);
  ASSERT_EQ(chmod(m_root.c_str(), 0711), 0);
  if (!movra_testing::ShareWithOtherUsersGroup(group, 0770) ||
      !movra_testing::PlantOtherUsersFile(group + "/theirs", "their file"))
    GTEST_SKIP() << "only root can act as another user";
  const int theirs = open((group + "/theirs").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_NE(theirs, -1);
  movra_testing::NameSwapper swapper(group, "theirs", ".new.");
  ASSERT_TRUE(swapper.IsRunning());
  int replaced = 0, theirsAtTarget = 0;
  for (int i = 0; i < 300; i++) {
    SCOPED_TRACE(i);
    const std::string target = group + "/rec-" + std::to_string(i) + ".bin";
    const FileAndNewOne files = MakeFileAndNewOne(target);
    const int recording = files.recording, made = files.made;
    const std::string& source = files.source;
    ASSERT_TRUE(recording != -1 && made != -1);
    // The call comes once they swap this name (as a finish's copy is there
    // while it is written).
    bool swapped = false;
    for (int wait = 0; !swapped && wait < 200000; wait++) {
      swapped = LNameHoldsOpenFile(source, theirs);
      if (!swapped) usleep(20);
    }
    ASSERT_TRUE(swapped) << "they never swapped the new file's name";
    std::string reason;
    const bool done = LReplaceNamedFile(source, made, target, recording, reason);
    // (The swapper never touches the target's name: what it holds now is
    // what the call left there.)
    const bool theirsThere = LNameHoldsOpenFile(target, theirs);
    theirsAtTarget += theirsThere;
    EXPECT_FALSE(done && theirsThere) << "their file took the replaced file's place unsaid";
    // (Only an exchange of the names could have put it there, and a second
    // one took it away again.)
    EXPECT_FALSE(theirsThere) << "their file took the replaced file's place";
    if (done) {
      replaced++;
      EXPECT_TRUE(LNameHoldsOpenFile(target, made));
    } else {
      EXPECT_NE(reason, "");
    }
    movra_testing::SettleRound(swapper, group, theirs, ".new.", recording, done, target);
    close(made);
    close(recording);
    if (HasFatalFailure()) break;
  }
  swapper.Stop();
  EXPECT_EQ(movra_testing::CountEntriesStartingWith(group, ""), 3) << movra_testing::ReadCommand("ls -a " + group);
  RecordProperty("replaced", replaced);
  RecordProperty("theirsAtTarget", theirsAtTarget);
  close(theirs);
}

// The private folder's way: made 0700 where missing; a folder on it that
// others may change (writable by its group, another user's), a link or a
// file stops it with the reason; a sticky folder of root's and ".." pass.
TEST_F(OutputFileTest, APrivateFolderIsReachedOnlyThroughFoldersNobodyElseMayChange) {
  const struct {
    const char* name;
    const char* setup;   // shell commands in the case's folder
    const char* path;    // below the case's folder
    bool create;
    const char* walked;  // below the case's folder; null: refused
    const char* reason;  // part of the reason when refused
    bool rootOnly;
  } cases[] = {
      {"made where missing", "", "a/b/Recovery", true, "/a/b/Recovery", nullptr, false},
      {"missing, nothing made", "", "a/b/Recovery", false, nullptr, "No such file", false},
      {"a last folder others may list is made private", "mkdir -m 755 a", "a", false, "/a", nullptr, false},
      {"\"..\" on the way", "mkdir -m 700 x", "x/../a", true, "/a", nullptr, false},
      {"a sticky folder of root's on the way", "mkdir -m 1777 t", "t/a", true, "/t/a", nullptr, true},
      {"a group-writable folder on the way", "mkdir -m 775 a", "a/Recovery", true, nullptr,
       "\": other users may change it (it is writable by its group or others)", false},
      {"a folder writable by others on the way", "mkdir -m 757 a", "a/Recovery", true, nullptr,
       "writable by its group or others", false},
      {"a link on the way", "mkdir -m 700 real && ln -s real a", "a/Recovery", true, nullptr,
       "/a\" is a symbolic link, which is not followed", false},
      {"a file on the way", "echo x > a", "a/Recovery", true, nullptr, "/a\": it is not a folder", false},
      {"another user's folder on the way", "mkdir -m 700 a && chown 65534 a", "a/Recovery", true, nullptr,
       "/a\": it belongs to another user", true},
      {"another user's last folder", "mkdir -m 700 a && chown 65534 a", "a", false, nullptr,
       "/a\": it belongs to another user", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.rootOnly && geteuid() != 0) continue;
    const std::string base = m_root + "/private-" + std::to_string(n++);
    ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
    if (c.setup[0]) {
      ASSERT_EQ(system(("cd '" + base + "' && " + c.setup).c_str()), 0);
    }
    std::string walked = "(untouched)", reason = "(untouched)";
    const int fd = LOpenPrivateFolder(base + "/" + c.path, c.create, walked, &reason);
    if (!c.walked) {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(walked, "");
      EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
      if (fd != -1) close(fd);
      continue;
    }
    ASSERT_NE(fd, -1) << reason;
    EXPECT_EQ(walked, base + c.walked);
    EXPECT_EQ(reason, "");
    struct stat opened, named;
    ASSERT_EQ(fstat(fd, &opened), 0);
    ASSERT_EQ(lstat(walked.c_str(), &named), 0);
    EXPECT_TRUE(opened.st_dev == named.st_dev && opened.st_ino == named.st_ino);
    EXPECT_EQ(opened.st_mode & 07777, 0700u);
    // Files go in relative to the descriptor.
    const int file = LOpenOutputFileAt(fd, "journal", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_NE(file, -1);
    if (file != -1) close(file);
    EXPECT_EQ(access((walked + "/journal").c_str(), F_OK), 0);
    close(fd);
  }
}

// Above the user's own folders a link of root's is followed (/home may be
// one); from the first folder of the user's own down, neither a link nor
// a folder of root's passes. The walk runs as another user, whose "home"
// is a folder of theirs reached through a link of root's.
TEST_F(OutputFileTest, APrivateFolderWayFollowsOnlyRootsLinksAboveTheUsersOwnFolders) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can act as another user";
  ASSERT_EQ(chmod(m_root.c_str(), 0711), 0);
  const std::string home = m_root + "/their-home", link = m_root + "/homes";
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  ASSERT_EQ(symlink("their-home", link.c_str()), 0);
  ASSERT_EQ(mkdir((home + "/roots").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((home + "/theirs").c_str(), 0700), 0);
  ASSERT_EQ(symlink("theirs", (home + "/linked").c_str()), 0);
  ASSERT_EQ(system(("chown 65534 '" + home + "' '" + home + "/theirs' && chown -h 65534 '" + home + "/linked'").c_str()),
            0);
  const struct {
    const char* path;  // below the link of root's
    const char* answer;
  } cases[] = {
      {"/data/Recovery", "/their-home/data/Recovery"},
      {"/roots/Recovery", "it belongs to another user"},
      {"/linked/Recovery", "is a symbolic link, which is not followed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string answer = movra_testing::AnswerInChild(20, [&] {
      if (!movra_testing::BecomeOtherUser()) return std::string("not the other user");
      std::string walked, reason;
      const int fd = LOpenPrivateFolder(link + c.path, true, walked, &reason);
      if (fd == -1) return reason;
      close(fd);
      return walked.substr(m_root.size());
    });
    EXPECT_NE(answer.find(c.answer), std::string::npos) << answer;
  }
}

}  // namespace
