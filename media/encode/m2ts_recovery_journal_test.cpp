// The M2TS recovery journal is rewritten whole, so only a whole journal
// reads: one cut at any byte, one with any byte changed and random bytes
// are refused.
#include "media/encode/m2ts_recovery_journal.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// A clip that passes the reader's checks: key frames two seconds apart (180000 ticks of 90 kHz),
// their packet numbers rising and below the 320 packets.
LClipInfoInput Clip() {
  LClipInfoInput clip;
  clip.sourcePackets = 320;
  clip.startOffset = 54000000;
  clip.lastPesTime = 54270000;
  clip.largestPts = 54273003;
  clip.frameRate = 30.0;
  clip.wideScreen = true;
  clip.keyFrames = {{54003003, 0}, {54183003, 160}};
  return clip;
}

TEST(M2TSRecoveryJournal, AWholeJournalReadsAsWritten) {
  const std::vector<uint8_t> bytes = LM2TSJournalBuild(Clip());
  LClipInfoInput read;
  ASSERT_TRUE(LM2TSJournalRead(bytes.data(), bytes.size(), read));
  EXPECT_EQ(read.sourcePackets, 320u);
  EXPECT_EQ(read.startOffset, 54000000);
  EXPECT_EQ(read.lastPesTime, 54270000);
  EXPECT_EQ(read.largestPts, 54273003);
  // Exact equality holds because the journal keeps the double's bits, not a rounded number.
  EXPECT_EQ(read.frameRate, 30.0);
  EXPECT_TRUE(read.wideScreen);
  ASSERT_EQ(read.keyFrames.size(), 2u);
  EXPECT_EQ(read.keyFrames[1].pts, 54183003);
  EXPECT_EQ(read.keyFrames[1].spn, 160u);
}

TEST(M2TSRecoveryJournal, CutChangedAndRandomJournalsAreRefused) {
  const std::vector<uint8_t> bytes = LM2TSJournalBuild(Clip());
  LClipInfoInput read;
  // Lengths 0 to 80 of the 81 bytes; each fails one of the size checks.
  for (size_t keep = 0; keep < bytes.size(); keep++) {
    SCOPED_TRACE(keep);
    EXPECT_FALSE(LM2TSJournalRead(bytes.data(), keep, read));
  }
  for (size_t at = 0; at < bytes.size(); at++) {
    SCOPED_TRACE(at);
    std::vector<uint8_t> changed = bytes;
    // One flipped bit is enough: it breaks the magic, the version or the size, or else the CRC
    // comparison, also when it lies in the CRC itself.
    changed[at] ^= 0x10;
    EXPECT_FALSE(LM2TSJournalRead(changed.data(), changed.size(), read));
  }
  // The fixed seed gives the same noise on each run, with lengths from 0 to 199 bytes.
  std::mt19937 random(11);
  for (int n = 0; n < 200; n++) {
    std::vector<uint8_t> noise(size_t(random() % 200));
    for (uint8_t& b : noise) b = uint8_t(random());
    EXPECT_FALSE(LM2TSJournalRead(noise.data(), noise.size(), read));
  }
}

}  // namespace
