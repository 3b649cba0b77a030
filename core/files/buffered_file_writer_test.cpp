// The buffered file writer: bytes reach the file in order when flushed,
// seeking, or when the buffer overflows; the position is tracked; every
// failure is reported and kept.
#include "core/files/buffered_file_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/testing/test_support.h"

namespace {

class BufferedFileWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = movra_testing::MakeTempFolder("movra-buffered");
    path = folder + "/out.bin";
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
  }
  void TearDown() override {
    if (fd >= 0) close(fd);
    movra_testing::RemoveTree(folder);
  }
  std::string folder, path;
  int fd = -1;
};

TEST_F(BufferedFileWriterTest, GathersWritesAndTracksThePosition) {
  LBufferedFileWriter writer(16);
  writer.Attach(fd, 0);
  ASSERT_TRUE(writer.Write("abc", 3));
  ASSERT_TRUE(writer.Write("defg", 4));
  EXPECT_EQ(writer.Tell(), 7);
  EXPECT_EQ(movra_testing::ReadFile(path), "") << "nothing written before a flush";
  // Overflowing the buffer writes what it held, then keeps the new bytes.
  ASSERT_TRUE(writer.Write("hijklmnopqr", 11));
  EXPECT_EQ(movra_testing::ReadFile(path), "abcdefg");
  EXPECT_EQ(writer.GetBufferedSize(), 11u);
  // A write larger than the buffer goes straight through, after the rest.
  const std::string large(40, 'x');
  ASSERT_TRUE(writer.Write(large.data(), large.size()));
  EXPECT_EQ(writer.Tell(), 58);
  EXPECT_EQ(movra_testing::ReadFile(path), "abcdefghijklmnopqr" + large);
  ASSERT_TRUE(writer.Write("tail", 4));
  // A seek flushes, then later bytes land at the new position.
  ASSERT_TRUE(writer.Seek(1));
  ASSERT_TRUE(writer.Write("BC", 2));
  EXPECT_EQ(writer.Tell(), 3);
  ASSERT_TRUE(writer.Flush());
  EXPECT_EQ(movra_testing::ReadFile(path), "aBCdefghijklmnopqr" + large + "tail");
  EXPECT_FALSE(writer.HasFailed());
  // Attached further on, positions count from there.
  ASSERT_EQ(lseek(fd, 0, SEEK_END), 62);
  writer.Attach(fd, 62);
  ASSERT_TRUE(writer.Write("!", 1));
  EXPECT_EQ(writer.Tell(), 63);
  ASSERT_TRUE(writer.Flush());
  EXPECT_EQ(movra_testing::ReadFile(path).size(), 63u);
}

TEST_F(BufferedFileWriterTest, FailuresAreReportedAndKept) {
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  const int readOnly = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(readOnly, 0);
  const struct {
    const char* name;
    int fd;
    int error;
  } cases[] = {{"full device", full, ENOSPC}, {"read-only", readOnly, EBADF}, {"no descriptor", -1, EBADF}};
  for (const auto& c : cases) {
    LBufferedFileWriter writer(8);
    writer.Attach(c.fd, 0);
    // Buffered bytes fail when they are written: on the flush, or on the
    // write that overflows the buffer.
    EXPECT_TRUE(writer.Write("1234", 4)) << c.name;
    EXPECT_FALSE(writer.Write("56789", 5)) << c.name;
    EXPECT_EQ(writer.GetError(), c.error) << c.name;
    EXPECT_FALSE(writer.Write("x", 1)) << c.name << ": the failure is kept";
    EXPECT_FALSE(writer.Flush()) << c.name;
    EXPECT_FALSE(writer.Seek(0)) << c.name;
    writer.Attach(c.fd, 0);
    EXPECT_TRUE(writer.Write("x", 1)) << c.name << ": attaching starts afresh";
    EXPECT_FALSE(writer.Flush()) << c.name;
    EXPECT_EQ(writer.GetError(), c.error) << c.name;
  }
  close(full);
  close(readOnly);
}

// A file size limit stops a write part way: the part written counts, the
// failure is the system's.
TEST_F(BufferedFileWriterTest, ShortWriteUnderAFileSizeLimit) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    LBufferedFileWriter writer(64);
    writer.Attach(fd, 0);
    const std::string bytes(150, 'y');
    const bool wrote = writer.Write(bytes.data(), bytes.size());
    _exit(!wrote && writer.GetError() == EFBIG && writer.Tell() == 100 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(movra_testing::ReadFile(path).size(), 100u);
}

}  // namespace
