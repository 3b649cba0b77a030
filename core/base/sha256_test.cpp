/*
 * Compares the incremental hash with the sha256sum command, which must therefore be available
 * where the test runs.
 */
#include "core/base/sha256.h"

#include <gtest/gtest.h>

#include <string>

#include "core/testing/test_support.h"

namespace {

// Data handed in pieces of every size around the 64-byte block gives the
// digest sha256sum computes over the whole.
TEST(Sha256State, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
  const std::string folder = movra_testing::MakeTempFolder("sha256");
  // Stops here on failure, as an empty folder name would turn the path below into /data.
  ASSERT_FALSE(folder.empty());
  // 55 and 56 lie either side of the point where padding needs another block; 119 and 120 do the
  // same one block later.
  for (size_t length : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u, 70000u}) {
    std::string data(length, 0);
    for (size_t i = 0; i < length; i++) data[i] = char((i * 131 + length) & 0xff);
    const std::string path = folder + "/data";
    movra_testing::WriteFile(path, data);
    const std::string expected = movra_testing::ReadCommand("sha256sum '" + path + "' | cut -c1-64");
    for (size_t piece : {1u, 7u, 63u, 64u, 65u, 4096u}) {
      LSha256State state;
      for (size_t at = 0; at < length; at += piece) state.Add(data.data() + at, std::min(piece, length - at));
      // The newline matches the one cut leaves at the end of its output.
      EXPECT_EQ(state.FinishHex() + "\n", expected) << length << " bytes in pieces of " << piece;
    }
  }
  movra_testing::RemoveTree(folder);
}

}  // namespace
