/*
 * Runs the line readers, the writers, the chunked transfers and the buffered reader against real
 * files in a temporary folder. The fixture creates the folder, writes the given bytes to a fresh
 * file for each reader and keeps the descriptors, because the stream classes do not close them.
 * Expected values cover line-end pairs, cut lines, the 8192-byte buffer edge, positions after
 * seeks, and the results for a missing descriptor or a full device.
 */
#include "core/files/file_stream.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/testing/test_support.h"
#include "core/threads/process_interface.h"

namespace {

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = movra_testing::MakeTempFolder("movra_stream");
    ASSERT_FALSE(root.empty());
  }
  // Runs before the destructor closes the descriptors; POSIX allows an open file to be removed, so
  // this order works.
  void TearDown() override { movra_testing::RemoveTree(root); }

  // The counter gives each call its own file, so two readers of the same bytes have independent
  // offsets. The file is closed before it is reopened, which flushes the bytes to where the new
  // descriptor can see them.
  int OpenWith(const std::string& bytes) {
    std::string path = root + "/f" + std::to_string(counter++);
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    int fd = open(path.c_str(), O_RDONLY);
    fds.push_back(fd);
    return fd;
  }
  void TearDownFds() {
    for (int fd : fds) close(fd);
  }
  ~StreamTest() override { TearDownFds(); }

  std::string root;
  int counter = 0;
  std::vector<int> fds;
};

// Collects lines until ReadLine returns false, for either reader class. A size of 10 leaves room
// for 9 characters per line.
template <typename Reader>
std::vector<std::string> Lines(Reader& reader, unsigned long size = 260) {
  std::vector<std::string> lines;
  std::vector<char> buffer(size);
  while (reader.ReadLine(buffer.data(), size)) lines.push_back(buffer.data());
  return lines;
}

// The same bytes split differently: LReadFileRef takes LF CR as one line end, while
// LReadFileBuffered ends a line at LF and another at the lone CR, which adds the empty string.
TEST_F(StreamTest, LineEnds) {
  const std::string bytes = "a\r\nb\n\rc";
  LReadFileRef plain(OpenWith(bytes));
  EXPECT_EQ(Lines(plain), (std::vector<std::string>{"a", "b", "c"}));
  LReadFileBuffered buffered(OpenWith(bytes));
  EXPECT_EQ(Lines(buffered), (std::vector<std::string>{"a", "b", "", "c"}));

  // CR CR and LF LF are two line ends with an empty line between them.
  LReadFileRef doubled(OpenWith("x\r\ry\n\nz\n"));
  EXPECT_EQ(Lines(doubled), (std::vector<std::string>{"x", "", "y", "", "z"}));

  // A last line without line end comes with true, then false.
  LReadFileBuffered last(OpenWith("one\ntwo"));
  char line[16];
  EXPECT_TRUE(last.ReadLine(line, sizeof line));
  EXPECT_TRUE(last.ReadLine(line, sizeof line));
  EXPECT_STREQ(line, "two");
  EXPECT_FALSE(last.ReadLine(line, sizeof line));

  LReadFileRef none;
  EXPECT_FALSE(none.ReadLine(line, sizeof line));
}

// The 20000 characters need more than two buffer fills. Both readers must skip the 19991 that do
// not fit and still deliver the next line whole.
TEST_F(StreamTest, LongLinesAreCut) {
  std::string longLine(20000, 'L');
  std::string bytes = longLine + "\r\nnext\n";
  LReadFileRef plain(OpenWith(bytes));
  EXPECT_EQ(Lines(plain, 10), (std::vector<std::string>{"LLLLLLLLL", "next"}));
  LReadFileBuffered buffered(OpenWith(bytes));
  EXPECT_EQ(Lines(buffered, 10), (std::vector<std::string>{"LLLLLLLLL", "next"}));

  // The growable form keeps the whole line.
  LReadFileRef growing(OpenWith(bytes));
  LStringLongTemplate<char> text;
  ASSERT_TRUE(growing.ReadLine(text));
  EXPECT_EQ(std::string(text.GetText()), longLine);
  // Reusing the same string shows that the earlier long text is replaced, not appended to.
  ASSERT_TRUE(growing.ReadLine(text));
  EXPECT_STREQ(text.GetText(), "next");
  EXPECT_FALSE(growing.ReadLine(text));
}

TEST_F(StreamTest, CrLfAcrossTheBufferBoundary) {
  // The CR is the last byte of the first 8192-byte refill.
  std::string bytes = std::string(8191, 'a') + "\r\nb";
  LReadFileBuffered buffered(OpenWith(bytes));
  // The size of 9000 keeps the first line uncut. Two lines instead of three show that the LF found
  // after the refill was joined to the CR.
  auto lines = Lines(buffered, 9000);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 8191u);
  EXPECT_EQ(lines[1], "b");
}

TEST_F(StreamTest, BufferedReadTellAndSeek) {
  std::string bytes;
  // Since 7 is odd, the byte values repeat only after 256 positions, so data shifted by a few
  // bytes would not compare equal.
  for (int i = 0; i < 30000; i++) bytes += char(i * 7);
  LReadFileBuffered reader(OpenWith(bytes));
  EXPECT_EQ(reader.GetFileSizeBytes64(), 30000u);

  char small[8];
  // The first 3 bytes trigger a fill of 8192, and the next 4 come from memory. Tell64 must report
  // 3 although the descriptor is already at 8192.
  ASSERT_EQ(reader.Read(small, 3), 3u);
  EXPECT_EQ(std::string(small, 3), bytes.substr(0, 3));
  EXPECT_EQ(reader.Tell64(), 3u);
  uint32_t word;
  ASSERT_EQ(reader.Read(&word, 4), 4u);
  EXPECT_EQ(memcmp(&word, bytes.data() + 3, 4), 0);

  // A large read drains the buffer, then bypasses it.
  std::vector<char> big(20000);
  // The buffer still has 8185 bytes; the remaining 11815 exceed 256 and are read directly. The
  // position is then 7 + 20000 = 20007.
  ASSERT_EQ(reader.Read(big.data(), big.size()), big.size());
  EXPECT_EQ(memcmp(big.data(), bytes.data() + 7, big.size()), 0);
  EXPECT_EQ(reader.Tell64(), 20007u);

  reader.SeekOffset64(-7);
  EXPECT_EQ(reader.Tell64(), 20000u);
  ASSERT_EQ(reader.Read(small, 8), 8u);
  EXPECT_EQ(std::string(small, 8), bytes.substr(20000, 8));

  reader.Seek64(29998);
  std::vector<char> tail(100);
  // At most 256 bytes are wanted, so this goes through the buffer: one fill brings the last 2
  // bytes and the next finds end of file.
  EXPECT_EQ(reader.Read(tail.data(), tail.size()), 2u);  // end of file
  EXPECT_EQ(reader.Read(tail.data(), 1), 0u);

  // An offset with the top bit set leaves the file position but empties the
  // buffer.
  reader.Seek64(10);
  ASSERT_EQ(reader.Read(small, 1), 1u);
  // The one-byte read filled the buffer from offset 10, leaving the descriptor at 8202. Once the
  // buffer is emptied, the reader continues from there and not from 11.
  reader.Seek64(~0ull);
  EXPECT_EQ(reader.position, reader.length);
  EXPECT_EQ(reader.Tell64(), uint64_t(lseek(reader.fd, 0, SEEK_CUR)));

  LReadFileBuffered none;
  EXPECT_EQ(none.Read(small, 4), 0u);
  EXPECT_EQ(none.GetFileSizeBytes64(), 0u);
}

// Records one fraction per finished chunk, so the length of progress is the number of chunks
// moved. Setting stop before a transfer makes it end before its first chunk.
class CountingJob : public LProcessInterfaceVoid {
 public:
  bool stop = false;
  std::vector<double> progress;
  bool IsToStop() override { return stop; }
  void SetProgress(double fraction) override { progress.push_back(fraction); }
};

TEST_F(StreamTest, WritersAndChunkedTransfers) {
  std::string path = root + "/out";
  // Opened for both directions because the same descriptor is read back further down.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  LWriteFileRef out(fd);
  EXPECT_TRUE(out.WriteString("head\n"));
  LStringLongTemplate<char> body("body\n");
  EXPECT_TRUE(out.WriteString(body));
  // The %J directive puts a backslash before the quote, so the output is 42-x|q\"uote and a
  // newline, 13 bytes in all.
  EXPECT_EQ(fprintf(out, "%d-%s|%J\n", 42, "x", "q\"uote"), 13);

  std::string payload(25000, 'p');
  CountingJob job;
  EXPECT_EQ(LProcessFileWrite(job, out, payload.data(), payload.size()), 0);
  EXPECT_EQ(job.progress.size(), 3u);  // 10240 + 10240 + 4520
  EXPECT_EQ(job.progress.back(), 1.0);

  CountingJob stopped;
  stopped.stop = true;
  // Nothing may reach the file here, since the later comparison expects the payload exactly once,
  // directly after the 23 bytes of text.
  EXPECT_EQ(LProcessFileWrite(stopped, out, payload.data(), payload.size()), 1);
  EXPECT_TRUE(stopped.progress.empty());
  // A transfer of no bytes succeeds even for a stopped job, because IsToStop is asked only when a
  // chunk is due.
  EXPECT_EQ(LProcessFileWrite(stopped, out, payload.data(), 0), 0);

  // Reader and writer share one file offset, which stands at the end after the writes and has to
  // be rewound.
  lseek(fd, 0, SEEK_SET);
  char head[30];
  LReadFileRef in(fd);
  // The sizes are 10 bytes for the two plain lines, 13 for the formatted one and 25000 of payload:
  // the whole file, so the next read meets end of file.
  std::vector<char> back(10 + 13 + 25000);
  CountingJob reading;
  ASSERT_EQ(LProcessFileRead(reading, in, back.data(), back.size()), 0);
  EXPECT_EQ(std::string(back.data(), 23), "head\nbody\n42-x|q\\\"uote\n");
  EXPECT_EQ(std::string(back.data() + 23, 25000), payload);
  // Asking for more than the file holds is a failure.
  EXPECT_EQ(LProcessFileRead(reading, in, head, sizeof head), 2);
  close(fd);

  LWriteFileRef none;
  EXPECT_TRUE(none.WriteString(""));
  EXPECT_FALSE(none.WriteString("x"));
  EXPECT_EQ(LProcessFileWrite(job, none, "x", 1), 2);
  // Without a descriptor the formatted length still comes back, although nothing is written.
  EXPECT_EQ(fprintf(none, "%s", "abc"), 3);

  // A write that cannot complete is reported: a full device.
  int full = open("/dev/full", O_WRONLY);
  // Where the device does not exist, open fails and these checks are skipped.
  if (full >= 0) {
    LWriteFileRef device(full);
    EXPECT_FALSE(device.WriteString("data"));
    EXPECT_EQ(fprintf(device, "%s", "data"), -1);
    EXPECT_EQ(LProcessFileWrite(job, device, payload.data(), payload.size()), 2);
    close(full);
  }
}

}  // namespace
