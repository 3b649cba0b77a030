/*
 * Runs the tagged file writer, readers and updater against real files in a temporary folder made
 * for each test. Tests write a sample of known layout, change bytes or cut it at computed offsets,
 * and check what the reader, the updater or a separate Python listing makes of the result. The
 * offsets follow from that sample: root payload at 24, second chunk at 40, container at 56, last
 * chunk at 179, end marker at 199, 203 bytes in total. A change to WriteSample therefore moves
 * numbers used in many tests.
 */
#include "media/sound/tagged_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {
class TaggedFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, so the template has to be a writable array. The unique
    // folder keeps parallel runs apart.
    char folder[] = "/tmp/movra-tagged-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    m_folder = folder;
    m_path = m_folder + "/info.audinfo";
  }
  void TearDown() override {
    unlink(m_path.c_str());
    rmdir(m_folder.c_str());
  }

  int OpenWrite() { return open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600); }
  int OpenRead() { return open(m_path.c_str(), O_RDONLY | O_CLOEXEC); }

  std::vector<uint8_t> Bytes() {
    std::vector<uint8_t> out;
    FILE* f = fopen(m_path.c_str(), "rb");
    if (!f) return out;
    int c;
    while ((c = fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
    fclose(f);
    return out;
  }
  // Returns void because the ASSERT macros need it. A failed ASSERT leaves this helper, not the
  // calling test.
  void SetBytes(const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(m_path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
  }

  // The listing of testdata/walk_tagged_file.py, which reads the file with
  // Python's struct module alone; "damaged" when it refuses the file.
  std::string Walk() {
    // The script path is relative, so the tests have to run from the folder that holds testdata.
    // The file path goes to the shell unquoted, which works as the temporary name has no spaces.
    const std::string command = "/usr/bin/python3 testdata/walk_tagged_file.py " + m_path;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "no python";
    std::string out;
    char line[512];
    while (fgets(line, sizeof(line), pipe)) out += line;
    return pclose(pipe) == 0 ? out : "damaged";
  }

  // A cache information file: rate, channels, a source description and a
  // last-use stamp.
  void WriteSample() {
    const int fd = OpenWrite();
    ASSERT_GE(fd, 0);
    LTaggedFileWriter writer;
    // Sizes with headers: 16 + 16 + (12 + 83) + 13 + 15 + 20 = 175 bytes of root payload. The
    // container's 83 are 43 for the string, whose payload is 30 characters and a NUL, and 20 for
    // each of the two 64-bit values.
    EXPECT_TRUE(writer.BeginFile(fd, 43, 1));
    EXPECT_TRUE(writer.WriteInt32Chunk(16, 44100));
    EXPECT_TRUE(writer.WriteInt32Chunk(17, 2));
    EXPECT_TRUE(writer.BeginChunk(80, LChunkTypeContainer));
    EXPECT_TRUE(writer.WriteStringChunk(81, "/home/user/Movies/take one.mov"));
    EXPECT_TRUE(writer.WriteInt64Chunk(86, 1700000000));
    EXPECT_TRUE(writer.WriteInt64Chunk(83, 123456789012LL));
    EXPECT_TRUE(writer.EndContainer(80));
    EXPECT_TRUE(writer.WriteUInt8Chunk(8192, 1));
    const uint8_t raw[3] = {0xAB, 0x00, 0xCD};
    EXPECT_TRUE(writer.WriteRawChunk(8196, raw, 3));
    EXPECT_TRUE(writer.WriteInt64Chunk(87, -5));
    EXPECT_TRUE(writer.Close());
    close(fd);
  }

  std::string m_folder;
  std::string m_path;
};
}  // namespace

TEST_F(TaggedFileTest, EmptyFileIsExactly28Bytes) {
  const int fd = OpenWrite();
  LTaggedFileWriter writer;
  EXPECT_TRUE(writer.BeginFile(fd, 43, 1));
  EXPECT_TRUE(writer.Close());
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_TRUE(writer.Close());  // closed: true, nothing written
  close(fd);
  // Magic, header version 1, kind 43 (0x2B) in four bytes, content version 1; then the root's tag
  // 0, type 0 and size 0, and the marker: 12 + 12 + 4 bytes.
  const std::vector<uint8_t> expected = {'l', 's', 'd', 'f', 1, 0, 0x2B, 0, 0, 0, 1, 0, 0, 0,
                                         0,   0,   0,   0,   0, 0, 0,    0, 0, 0, 'l', 's', 'd', 'f'};
  EXPECT_EQ(Bytes(), expected);
  EXPECT_EQ(Walk(), "kind 43 content 1 root 0 marker lsdf length 28\n");
}

TEST_F(TaggedFileTest, OneInt32ChunkLayout) {
  const int fd = OpenWrite();
  LTaggedFileWriter writer;
  writer.BeginFile(fd, 43, 1);
  writer.WriteInt32Chunk(16, 44100);
  EXPECT_TRUE(writer.Close());
  close(fd);
  const std::vector<uint8_t> bytes = Bytes();
  ASSERT_EQ(bytes.size(), 44u);
  EXPECT_EQ(bytes[16], 16);  // root size
  const std::vector<uint8_t> chunk(bytes.begin() + 24, bytes.begin() + 40);
  // Tag 16, type 2, size 4 in eight bytes, then 44100 = 0xAC44 with the low byte first.
  EXPECT_EQ(chunk, (std::vector<uint8_t>{0x10, 0, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0x44, 0xAC, 0, 0}));
  EXPECT_EQ(std::string(bytes.begin() + 40, bytes.end()), "lsdf");
}

TEST_F(TaggedFileTest, WrittenFileReadsBackHereAndInPython) {
  WriteSample();
  EXPECT_EQ(Walk(),
            "kind 43 content 1 root 175 marker lsdf length 203\n"
            "0 16 2 4 44100\n"
            "0 17 2 4 2\n"
            "0 80 0 83\n"
            "1 81 6 31 '/home/user/Movies/take one.mov'\n"
            "1 86 3 8 1700000000\n"
            "1 83 3 8 123456789012\n"
            "0 8192 1 1 1\n"
            "0 8196 7 3 ab00cd\n"
            "0 87 3 8 -5\n");

  const int fd = OpenRead();
  LTaggedFileReader reader;
  ASSERT_TRUE(reader.Open(fd, 43));
  EXPECT_EQ(reader.GetContentVersion(), 1);
  int32_t rate = 0, channels = 0;
  int64_t modified = 0, size = 0, used = 0;
  bool enabled = false;
  char path[260] = "";
  uint8_t raw[8] = {};
  uint64_t rawSize = 0;
  for (LChunkReader it(reader, reader.GetRoot()); it.IsValid(); it.Next()) {
    switch (it.GetTag()) {
      case 16: rate = it.ReadInt32(); break;
      case 17: channels = it.ReadInt32(); break;
      case 80:
        // The nested walk consumes the container's payload, so the file stands at its end and the
        // outer Next finds tag 8192 without a Skip.
        for (LChunkReader inner(reader, it.GetChild()); inner.IsValid(); inner.Next()) {
          if (inner.GetTag() == 81) inner.ReadString(path, sizeof(path));
          else if (inner.GetTag() == 86) modified = inner.ReadInt64();
          else if (inner.GetTag() == 83) size = inner.ReadInt64();
          else inner.Skip();
        }
        break;
      case 8192: enabled = it.ReadFlag(); break;
      case 8196: rawSize = it.ReadBytes(raw, sizeof(raw)); break;
      case 87: used = it.ReadInt64(); break;
      default: it.Skip();
    }
  }
  close(fd);
  EXPECT_TRUE(reader.IsGood());
  EXPECT_EQ(rate, 44100);
  EXPECT_EQ(channels, 2);
  EXPECT_STREQ(path, "/home/user/Movies/take one.mov");
  EXPECT_EQ(modified, 1700000000);
  EXPECT_EQ(size, 123456789012LL);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(rawSize, 3u);
  EXPECT_EQ(raw[2], 0xCD);
  EXPECT_EQ(used, -5);
}

TEST_F(TaggedFileTest, OpenRefusesWrongHeaders) {
  WriteSample();
  const std::vector<uint8_t> good = Bytes();
  // Offsets 0 to 11 are the file header, 12 the root's tag and 14 its type. The "good" row writes
  // back the same byte as a control, and "other kind" leaves the file intact and asks for 44
  // instead of 43.
  struct Case {
    const char* what;
    size_t offset;
    uint8_t value;
    uint32_t kind;
  } cases[] = {{"good", 0, 'l', 43},      {"other kind", 0, 'l', 44},  {"magic", 1, 'x', 43},
               {"header version", 4, 2, 43}, {"root tag", 12, 1, 43}, {"root type", 14, 2, 43}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    bytes[c.offset] = c.value;
    SetBytes(bytes);
    const int fd = OpenRead();
    LTaggedFileReader reader;
    EXPECT_EQ(reader.Open(fd, c.kind), std::string(c.what) == "good") << c.what;
    close(fd);
  }
  SetBytes(std::vector<uint8_t>(good.begin(), good.begin() + 20));  // short
  const int fd = OpenRead();
  LTaggedFileReader reader;
  EXPECT_FALSE(reader.Open(fd, 43));
  close(fd);
}

TEST_F(TaggedFileTest, NonContainerHasNoChildrenAndLongStringsAreCut) {
  WriteSample();
  const int fd = OpenRead();
  LTaggedFileReader reader;
  ASSERT_TRUE(reader.Open(fd, 43));
  LChunkReader it(reader, reader.GetRoot());
  ASSERT_TRUE(it.IsValid());
  EXPECT_EQ(it.GetType(), LChunkTypeInt32);
  // For a type other than container the constructor reads nothing, so the shared file position
  // stays put and the Skip below still starts from the right place.
  LChunkReader none(reader, it.GetChild());
  EXPECT_FALSE(none.IsValid());
  EXPECT_EQ(none.GetCount(), 0);
  it.Skip();
  ASSERT_TRUE(it.Next());
  it.Skip();
  ASSERT_TRUE(it.Next());
  ASSERT_EQ(it.GetTag(), 80);
  LChunkReader inner(reader, it.GetChild());
  ASSERT_TRUE(inner.IsValid());
  char shortBuffer[6];
  // Five characters and the NUL fit. The remaining 26 payload bytes must be passed over too, or
  // the next header would be read from the middle of the string.
  inner.ReadString(shortBuffer, sizeof(shortBuffer));
  EXPECT_STREQ(shortBuffer, "/home");
  ASSERT_TRUE(inner.Next());
  EXPECT_EQ(inner.GetTag(), 86);
  EXPECT_EQ(inner.ReadInt64(), 1700000000);
  close(fd);
}

TEST_F(TaggedFileTest, DamagedChunkEndsIterationAfterTheGoodOnes) {
  WriteSample();
  std::vector<uint8_t> bytes = Bytes();
  // The first chunk ends at 40, and 6 of the next header's 12 bytes remain. The root still claims
  // 175 bytes, so this is a short read and not a regular end.
  bytes.resize(24 + 16 + 6);  // cut inside the second chunk's header
  SetBytes(bytes);
  const int fd = OpenRead();
  LTaggedFileReader reader;
  ASSERT_TRUE(reader.Open(fd, 43));
  int seen = 0;
  int32_t rate = 0;
  for (LChunkReader it(reader, reader.GetRoot()); it.IsValid(); it.Next()) {
    ++seen;
    rate = it.ReadInt32();
  }
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(rate, 44100);
  EXPECT_FALSE(reader.IsGood());
  close(fd);
}

// A file cut anywhere inside its root payload (in a header or inside a
// value, the last one included) leaves the reader not good, whether the
// walk reads every value or skips it; a cut in the end marker alone, which
// readers do not need, keeps it good.
TEST_F(TaggedFileTest, EveryCutInsideTheRootIsReported) {
  WriteSample();
  const std::vector<uint8_t> sample = Bytes();
  const size_t payloadEnd = sample.size() - 4;
  for (bool readValues : {true, false}) {
    // Starts at 24, the shortest file that Open accepts. A cut between two chunks is noticed as
    // well, because the root's size still promises another header.
    for (size_t cut = 24; cut <= sample.size(); ++cut) {
      SetBytes(std::vector<uint8_t>(sample.begin(), sample.begin() + cut));
      const int fd = OpenRead();
      LTaggedFileReader reader;
      ASSERT_TRUE(reader.Open(fd, 43));
      // Depth-first over every chunk, reading (or skipping) each value.
      std::function<void(const LChunkHeader&)> walk = [&](const LChunkHeader& container) {
        for (LChunkReader it(reader, container); it.IsValid(); it.Next()) {
          if (it.GetType() == LChunkTypeContainer) {
            walk(it.GetChild());
            continue;
          }
          if (!readValues) {
            it.Skip();
            continue;
          }
          // Smaller than the sample's 31-byte string and 3-byte raw chunk, so the paths that
          // discard or seek over a remainder meet the cuts too.
          char text[8];
          uint8_t raw[2];
          switch (it.GetType()) {
            case LChunkTypeInt32:
              it.ReadInt32();
              break;
            case LChunkTypeInt64:
              it.ReadInt64();
              break;
            case LChunkTypeUInt8:
              it.ReadFlag();
              break;
            case LChunkTypeString:
              it.ReadString(text, sizeof(text));
              break;
            default:
              it.ReadBytes(raw, sizeof(raw));
              break;
          }
        }
      };
      walk(reader.GetRoot());
      EXPECT_EQ(reader.IsGood(), cut >= payloadEnd)
          << "cut at " << cut << " of " << sample.size() << (readValues ? ", values read" : ", values skipped");
      close(fd);
    }
  }
}

// The last value cut short reads as its default, and the reader says so.
TEST_F(TaggedFileTest, LastValueCutShortIsNotGood) {
  WriteSample();
  std::vector<uint8_t> bytes = Bytes();
  // The value lies at 191 to 198 and the file now ends at 196. The header still says 8 bytes, so
  // the size check passes and the short read itself has to bring the default.
  bytes.resize(bytes.size() - 4 - 3);  // five of the eight bytes of tag 87's value
  SetBytes(bytes);
  const int fd = OpenRead();
  LTaggedFileReader reader;
  ASSERT_TRUE(reader.Open(fd, 43));
  int64_t stamp = 0;
  for (LChunkReader it(reader, reader.GetRoot()); it.IsValid(); it.Next()) {
    if (it.GetTag() == 87)
      stamp = it.ReadInt64(99);
    else
      it.Skip();
  }
  EXPECT_EQ(stamp, 99);
  EXPECT_FALSE(reader.IsGood());
  close(fd);
}

// A chunk whose size runs past what is left of its container (a size that
// wraps back onto its own header, one that overflows a file offset, one a
// byte too long) ends the walk and leaves the reader not good; a size that
// ends exactly at the container's end is kept.
TEST_F(TaggedFileTest, ChunkLargerThanWhatIsLeftOfItsContainerIsRefused) {
  // The second chunk's size field is at 40 + 4 = 44 and its payload at 52, which leaves 199 - 52 =
  // 147 bytes to the root's end. 2^64 - 12 added to 52 wraps to 40, the start of that same header.
  // In the container the string's size is at 72 and its payload at 80, with 151 - 80 = 71 bytes
  // left.
  struct Case {
    size_t sizeAt;  // offset of the patched size field
    uint64_t size;
    int expectedTopLevel;  // top-level chunks seen
    bool good;
  } cases[] = {
      {44, UINT64_MAX - 11, 1, false},        // second chunk: back onto its own header
      {44, uint64_t(1) << 63, 1, false},      // second chunk: past any file offset
      {44, 148, 1, false},                    // second chunk: one byte past the root
      {44, 147, 2, true},                     // second chunk: up to the root's end
      {72, 72, 3, false},                     // inside the container: one byte past it
  };
  WriteSample();
  const std::vector<uint8_t> sample = Bytes();
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = sample;
    for (int i = 0; i < 8; ++i) bytes[c.sizeAt + i] = uint8_t(c.size >> (8 * i));
    SetBytes(bytes);
    const int fd = OpenRead();
    LTaggedFileReader reader;
    ASSERT_TRUE(reader.Open(fd, 43));
    int seen = 0;
    // The limit of 100 turns an endless walk over a wrapped size into a failed expectation.
    for (LChunkReader it(reader, reader.GetRoot()); it.IsValid() && seen < 100; it.Next()) {
      ++seen;
      if (it.GetType() == LChunkTypeContainer) {
        for (LChunkReader inner(reader, it.GetChild()); inner.IsValid(); inner.Next()) inner.Skip();
      }
      it.Skip();
    }
    EXPECT_EQ(seen, c.expectedTopLevel) << c.size;
    EXPECT_EQ(reader.IsGood(), c.good) << c.size;
    close(fd);
  }
}

TEST_F(TaggedFileTest, UpdateWithTheSameSizeChangesOnlyThePayload) {
  WriteSample();
  std::vector<uint8_t> before = Bytes();
  EXPECT_TRUE(LTaggedFileUpdateInt64Chunk(m_path.c_str(), 87, 0x0102030405060708LL));
  const std::vector<uint8_t> after = Bytes();
  ASSERT_EQ(after.size(), before.size());
  const size_t at = before.size() - 4 - 8;  // the last chunk's payload
  // 0x08 is the lowest byte and comes first: 8, 7, down to 1. Comparing the whole files then shows
  // that no other byte changed.
  for (int i = 0; i < 8; ++i) before[at + i] = static_cast<uint8_t>(8 - i);
  EXPECT_EQ(after, before);
}

TEST_F(TaggedFileTest, UpdateWithAnotherSizeFreesTheOldChunkAndAppends) {
  WriteSample();
  const size_t oldSize = Bytes().size();
  const char text[] = "a longer value";  // 15 bytes with its NUL
  EXPECT_TRUE(LTaggedFileUpdateChunk(m_path.c_str(), 17, LChunkTypeString, text, sizeof(text)));
  // The freed chunk of 4 bytes is too small and stays in place, so the file grows by a header and
  // 15 bytes: 203 + 27 = 230.
  EXPECT_EQ(Bytes().size(), oldSize + 12 + sizeof(text));
  EXPECT_EQ(Walk(),
            "kind 43 content 1 root 202 marker lsdf length 230\n"
            "0 16 2 4 44100\n"
            "0 65535 2 4 free\n"
            "0 80 0 83\n"
            "1 81 6 31 '/home/user/Movies/take one.mov'\n"
            "1 86 3 8 1700000000\n"
            "1 83 3 8 123456789012\n"
            "0 8192 1 1 1\n"
            "0 8196 7 3 ab00cd\n"
            "0 87 3 8 -5\n"
            "0 17 6 15 'a longer value'\n");
  // Another tag of the freed size takes the free chunk's place.
  const int32_t value = 7;
  // The payload goes out as it lies in memory, so the listing's 7 needs a little-endian machine.
  // The walk passes tag 16, meets the free 4-byte chunk at 40 and stops there.
  EXPECT_TRUE(LTaggedFileUpdateChunk(m_path.c_str(), 18, LChunkTypeInt32, &value, 4));
  EXPECT_EQ(Bytes().size(), oldSize + 12 + sizeof(text));
  const std::string listing = Walk();
  EXPECT_NE(listing.find("0 16 2 4 44100\n0 18 2 4 7\n0 80 0 83\n"), std::string::npos) << listing;
  // Reading by tag finds the new value.
  const int fd = OpenRead();
  LTaggedFileReader reader;
  ASSERT_TRUE(reader.Open(fd, 43));
  char found[32] = "";
  for (LChunkReader it(reader, reader.GetRoot()); it.IsValid(); it.Next()) {
    if (it.GetTag() == 17) it.ReadString(found, sizeof(found));
    else it.Skip();
  }
  close(fd);
  EXPECT_STREQ(found, "a longer value");
}

TEST_F(TaggedFileTest, UpdateWritesNothingWithoutTheMagic) {
  EXPECT_FALSE(LTaggedFileUpdateInt64Chunk(m_path.c_str(), 87, 1));  // created empty
  EXPECT_TRUE(Bytes().empty());
  // Long enough for both headers, so the magic is what refuses it.
  SetBytes(std::vector<uint8_t>(40, 'x'));
  EXPECT_FALSE(LTaggedFileUpdateInt64Chunk(m_path.c_str(), 87, 1));
  EXPECT_EQ(Bytes(), std::vector<uint8_t>(40, 'x'));
  EXPECT_FALSE(LTaggedFileUpdateChunk(m_path.c_str(), 87, LChunkTypeInt64, nullptr, 8));
}

TEST_F(TaggedFileTest, UpdateRefusesARootOrChunkBeyondTheFile) {
  WriteSample();
  std::vector<uint8_t> bytes = Bytes();
  // The second chunk claims far more than the root holds.
  bytes[24 + 16 + 4] = 0xFF;
  // Bytes 0 and 5 of the size at 44 make 0x7F00000000FF, against 147 bytes available. Tag 99 is
  // not in the sample, so the walk has to reach this chunk.
  bytes[24 + 16 + 9] = 0x7F;
  SetBytes(bytes);
  EXPECT_FALSE(LTaggedFileUpdateInt64Chunk(m_path.c_str(), 99, 1));
  EXPECT_EQ(Bytes(), bytes);
}

TEST_F(TaggedFileTest, AppendAddsTopLevelChunks) {
  WriteSample();
  int fd = open(m_path.c_str(), O_RDWR | O_CLOEXEC);
  LTaggedFileWriter writer;
  ASSERT_TRUE(writer.OpenForAppend(fd));
  // Adds 16 bytes: the root goes from 175 to 191 and the file from 203 to 219, as the old marker
  // is overwritten and written anew behind the chunk.
  writer.WriteInt32Chunk(85, 3);
  EXPECT_TRUE(writer.Close());
  close(fd);
  const std::string listing = Walk();
  EXPECT_NE(listing.find("root 191 marker lsdf length 219\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("0 87 3 8 -5\n0 85 2 4 3\n"), std::string::npos) << listing;

  SetBytes(std::vector<uint8_t>(27, 'l'));
  fd = open(m_path.c_str(), O_RDWR | O_CLOEXEC);
  LTaggedFileWriter shortWriter;
  EXPECT_FALSE(shortWriter.OpenForAppend(fd));
  EXPECT_FALSE(shortWriter.WriteInt32Chunk(85, 3));
  EXPECT_TRUE(shortWriter.Close());
  close(fd);
  EXPECT_EQ(Bytes(), std::vector<uint8_t>(27, 'l'));
}

TEST_F(TaggedFileTest, ChunkLeftOpenIsEndedByClose) {
  const int fd = OpenWrite();
  LTaggedFileWriter writer;
  writer.BeginFile(fd, 43, 1);
  writer.BeginChunk(80, LChunkTypeContainer);
  writer.WriteInt32Chunk(85, 9);
  // Close ends tag 80 first, with 16 bytes, then the root with 12 + 16 = 28; 24 + 28 + 4 gives the
  // length 56.
  EXPECT_TRUE(writer.Close());
  close(fd);
  EXPECT_EQ(Walk(), "kind 43 content 1 root 28 marker lsdf length 56\n0 80 0 16\n1 85 2 4 9\n");
}

TEST_F(TaggedFileTest, FailedWriteLeavesTheWriterFailed) {
  // Opening this Linux device works, but writes to it fail with no space left. The first header
  // write closes the writer, and the later calls refuse without touching the descriptor.
  const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  LTaggedFileWriter writer;
  EXPECT_FALSE(writer.BeginFile(fd, 43, 1));
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_FALSE(writer.WriteInt32Chunk(16, 1));
  EXPECT_TRUE(writer.Close());
  close(fd);
}
