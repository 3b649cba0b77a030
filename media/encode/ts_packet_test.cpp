/*
 * Checks the section builders by size and CRC, the two CRC routines against each other, and PES
 * time stamps by reading back what was written.
 */
#include "media/encode/ts_packet.h"

#include <gtest/gtest.h>

#include "media/encode/crc32_mpeg.h"

TEST(TSPacket, CRCAndSections) {
  uint8_t sit[184];
  size_t n = LTSBuildSITSection(sit);
  EXPECT_EQ(LCRC32MPEG(sit, n), 0x341EE74Eu);
  uint8_t random[1000];
  for (int i = 0; i < 1000; i++) random[i] = uint8_t(i * 7919 + (i >> 3));
  for (size_t len : {0, 1, 3, 188, 1000}) EXPECT_EQ(LCRC32MPEG(random, len), LCRC32MPEGBitwise(random, len)) << len;
  // A section followed by its own CRC gives a remainder of 0.
  uint8_t packet[188];
  n = LTSBuildPATSection(sit);
  // 3 bytes through the length field, plus the section length of 17, minus the CRC not yet added.
  EXPECT_EQ(n, 3u + 17 - 4);
  LTSBuildSectionPacket(packet, 0, sit, n);
  EXPECT_EQ(LCRC32MPEG(packet + 5, n + 4), 0u);
  n = LTSBuildPMTSection(sit, true, 0, 0);
  EXPECT_EQ(n, 3u + 51 - 4);
  n = LTSBuildPMTSection(sit, false, kLTSStreamTypeMPEG2Video, kLTSStreamTypeAC3);
  EXPECT_EQ(n, 3u + 23 - 4);
  // 8 bytes of section header and 4 of PCR PID and program info length come before it.
  EXPECT_EQ(sit[12], 0x81);  // audio first
  uint8_t ts[5];
  for (int64_t v : {int64_t(0), int64_t(54000000), kLTSTimestampMask}) {
    LPESWriteTimestamp(ts, 2, v);
    EXPECT_EQ(LPESReadTimestamp(ts), v);
  }
}
