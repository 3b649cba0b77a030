/*
 * Checks the MD5 functions in three ways: against known digests of short texts, against the md5sum
 * program for sizes around the block edges, and against a single update when the same message
 * arrives in pieces. Digest runs a message through a fresh context in one update, and Pattern
 * supplies repeatable binary data. ReferenceDigest needs a writable /tmp and md5sum on the command
 * path.
 */
#include "core/text/md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string Digest(const std::string& data) {
  LMD5Context context;
  LMD5Update(context, data.data(), uint32_t(data.size()));
  char text[33];
  LMD5FinalHex(context, text);
  return text;
}

// The digest that md5sum computes for the same bytes.
std::string ReferenceDigest(const std::string& data) {
  char path[] = "/tmp/movra_md5_XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, data.data(), data.size()), ssize_t(data.size()));
  close(fd);
  std::string command = std::string("md5sum ") + path;
  FILE* pipe = popen(command.c_str(), "r");
  char line[128] = {};
  EXPECT_NE(fgets(line, sizeof line, pipe), nullptr);
  pclose(pipe);
  unlink(path);
  // md5sum prints the digest before the file name, so the first 32 characters are the digits.
  return std::string(line, 32);
}

std::string Pattern(size_t size, unsigned seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; i++) {
    // The low bits of such a generator repeat after short periods, so each byte comes from bits 16
    // to 23. The same seed gives the same bytes.
    seed = seed * 1103515245u + 12345u;
    s[i] = char(seed >> 16);
  }
  return s;
}

TEST(MD5, RfcTestSuite) {
  struct Case { const char* text; const char* digest; } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) EXPECT_EQ(Digest(c.text), c.digest) << c.text;
}

TEST(MD5, EqualsMd5sumAcrossBlockBoundaries) {
  // Sizes around the padding edges (55 fits one padding block, 56 needs two)
  // and around whole blocks, plus a larger binary message.
  const size_t sizes[] = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 1000, 65536 + 7, 1 << 20};
  for (size_t size : sizes) {
    std::string data = Pattern(size, unsigned(size));
    EXPECT_EQ(Digest(data), ReferenceDigest(data)) << "size " << size;
  }
}

TEST(MD5, PiecewiseFeedingGivesTheSameDigest) {
  std::string data = Pattern(3001, 7);
  std::string whole = Digest(data);

  LMD5Context bytewise;
  for (char c : data) LMD5Update(bytewise, &c, 1);
  char text[33];
  LMD5FinalHex(bytewise, text);
  EXPECT_EQ(whole, text);

  // Irregular pieces that straddle the 64-byte blocks.
  LMD5Context pieces;
  size_t offset = 0, step = 1;
  while (offset < data.size()) {
    size_t n = std::min(step, data.size() - offset);
    LMD5Update(pieces, data.data() + offset, uint32_t(n));
    offset += n;
    // Steps run 1, 4, 13, 40, 24, 73 and stay between 1 and 97; the piece from offset 58 to 82 is
    // the first to cross a block boundary.
    step = step * 3 % 97 + 1;
  }
  LMD5FinalHex(pieces, text);
  EXPECT_EQ(whole, text);
}

}  // namespace
