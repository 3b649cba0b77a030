// Configuration records built from parameter sets. The expected record
// headers are what the muxer of the loaded FFmpeg writes for the same
// parameter sets (Main, Main 10 and 4:4:4 streams of its HEVC encoder).
#include "media/encode/codec_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Takes two digits per byte; an odd last digit is ignored, and std::stoi throws on a pair that
// does not start with a hex digit.
std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Gives lower-case digits, so the expected strings have to be lower case as well.
std::string ToHex(const uint8_t* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; i++) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

}  // namespace

// Checks the record in three parts: the fixed header against known bytes, the fields that depend
// on frame rate and layers, and the three arrays by walking them.
TEST(CodecConfig, HvcCHeaderFromTheSequenceParameterSet) {
  const struct {
    const char* name;
    const char* annexB;
    const char* header;  // the 19 bytes before the frame rate
    int chroma, lumaMinus8;
  } cases[] = {
      {"Main 4:2:0",
       "0000000140010c01ffff01600000030090000003000003001e959809"
       "0000000142010101600000030090000003000003001ea010204165959a4932bc05a020000003002000000303c1"
       "000000014401c172b42240",
       "0101600000009000000000001ef000fcfdf8f8", 1, 0},
      {"Main 10",
       "0000000140010c01ffff02200000030090000003000003001e959809"
       "0000000142010102200000030090000003000003001ea0102041365959a4932bc05a020000030002000003003c1"
       "0000000014401c172b42240",
       "0102200000009000000000001ef000fcfdfafa", 1, 2},
      {"4:4:4",
       "0000000140010c01ffff0408000003009e0800000300001e959809"
       "000000014201010408000003009e0800000300001e900204082cb2b349265780b7020200040000030004000003007820"
       "000000014401c172860c4224",
       "0104080000009e08000000001ef000fcfff8f8", 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> sets = FromHex(c.annexB);
    std::vector<uint8_t> record;
    // ASSERT rather than EXPECT here and on the size below, since the lines after them index into
    // the record.
    ASSERT_TRUE(LBuildHvcC(sets.data(), int(sets.size()), 30.0, record));
    // 23 bytes come before the arrays: 19 of header, 2 of frame rate, 1 of layers and length size,
    // 1 with the array count.
    ASSERT_GT(record.size(), 23u);
    EXPECT_EQ(ToHex(record.data(), 19), c.header);
    // 30 x 256 = 7680 is 1e00, and (1 << 3) | 4 | 3 is 0f.
    EXPECT_EQ(ToHex(record.data() + 19, 3), "1e000f") << "30 fps x 256, one temporal layer, nested, 4-byte lengths";
    EXPECT_EQ(record[22], 3) << "VPS, SPS and PPS arrays";
    EXPECT_EQ(record[1] & 0x1F, c.chroma == 3 ? 4 : c.lumaMinus8 ? 2 : 1) << "profile";
    // Every array holds one set of its NAL type, whole.
    size_t at = 23;
    // An array here is 5 bytes and its set: the type, a 2-byte count of sets and a 2-byte length,
    // which is why the length sits at 3 and 4.
    for (int type = 32; type <= 34; type++) {
      ASSERT_LE(at + 5, record.size());
      EXPECT_EQ(record[at], type);
      const size_t length = size_t(record[at + 3]) << 8 | record[at + 4];
      ASSERT_LE(at + 5 + length, record.size());
      EXPECT_EQ((record[at + 5] >> 1) & 0x3F, type);
      at += 5 + length;
    }
    // Ending exactly at the size shows that nothing follows the PPS array.
    EXPECT_EQ(at, record.size());
  }
}

// In the second case the SPS is only 42 01 01 01 60, so the reader runs out after 8 of the 32
// compatibility bits. The other two cases fail before any parsing, on the set that is absent.
TEST(CodecConfig, RecordsRefuseMissingOrBrokenSets) {
  // No PPS; an SPS cut inside its profile fields; no SPS at all.
  const char* hevc[] = {
      "0000000140010c01ffff01600000030090000003000003001e959809000000014201010160000003009000",
      "0000000140010c01ffff01600000030090000003000003001e959809000000014201010160000000014401c172b42240",
      "0000000140010c01ffff01600000030090000003000003001e959809000000014401c172b42240",
  };
  for (const char* hex : hevc) {
    const std::vector<uint8_t> sets = FromHex(hex);
    // Filled beforehand, so that the empty check below proves the builder clears old contents when
    // it fails.
    std::vector<uint8_t> record{1, 2, 3};
    EXPECT_FALSE(LBuildHvcC(sets.data(), int(sets.size()), 30.0, record)) << hex;
    EXPECT_TRUE(record.empty());
  }
  // A whole High profile SPS, so the absent PPS alone makes the builder refuse.
  const std::vector<uint8_t> spsOnly = FromHex("000000016764001facd9");
  std::vector<uint8_t> record;
  EXPECT_FALSE(LBuildAvcC(spsOnly.data(), int(spsOnly.size()), record));
}

TEST(CodecConfig, AvcCOfHighProfileCarriesChromaAndBitDepth) {
  // High profile (100), level 3.1, 4:2:0, 8 bits.
  const std::vector<uint8_t> sets = FromHex(
      "000000016764001facd9"
      "0000000168ebe3cb22c0");
  std::vector<uint8_t> record;
  ASSERT_TRUE(LBuildAvcC(sets.data(), int(sets.size()), record));
  // The tail comes from the SPS bytes ac d9: after the id (1), the bits 010 give chroma format 1,
  // and 1 and 1 give bit depths of 0 above 8. That makes fd, f8 and f8, then 00 for no extensions.
  EXPECT_EQ(ToHex(record.data(), record.size()),
            "016400"
            "1fffe1"
            "0006"
            "6764001facd9"
            "01"
            "0006"
            "68ebe3cb22c0"
            "fdf8f800");
  // Baseline (66) has no such tail.
  const std::vector<uint8_t> baseline = FromHex(
      "000000016742001eda"
      "0000000168ce3c80");
  // record still holds the High profile result here, so the exact comparison also shows that it is
  // replaced and not added to.
  ASSERT_TRUE(LBuildAvcC(baseline.data(), int(baseline.size()), record));
  EXPECT_EQ(ToHex(record.data(), record.size()),
            "0142001effe1"
            "0005"
            "6742001eda"
            "01"
            "0004"
            "68ce3c80");
}

TEST(CodecConfig, AnnexBToLengthPrefixed) {
  // AUD, SPS, PPS, IDR slice with a 3-byte start code.
  const std::vector<uint8_t> au = FromHex(
      "0000000109f0"
      "000000016742"
      "0000000168ce"
      "0000016588aa");
  std::vector<uint8_t> out;
  // With the sets and the delimiter dropped, only the slice is left, and its 3-byte start code
  // becomes a 4-byte length.
  LAnnexBToLengthPrefixed(au.data(), int(au.size()), false, true, out);
  EXPECT_EQ(ToHex(out.data(), out.size()), "000000036588aa");
  // The function appends, so without this the first result would stand before the second.
  out.clear();
  LAnnexBToLengthPrefixed(au.data(), int(au.size()), false, false, out);
  EXPECT_EQ(ToHex(out.data(), out.size()),
            "0000000209f0"
            "000000026742"
            "0000000268ce"
            "000000036588aa");
}
