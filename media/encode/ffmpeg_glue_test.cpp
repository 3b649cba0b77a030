// The small FFmpeg glue that needs no library: aligned buffers, image
// formats from FFmpeg line sizes, the codec-id table's own rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>

#include "media/encode/codec_id.h"
#include "media/encode/ffmpeg_buffer.h"
#include "media/encode/ffmpeg_library.h"
#include "media/image/image_format.h"

// Three tests that share no state. One buffer goes through a run of sizes, a refused request and
// repeated frees; a fresh image format is filled for each row of a case table; the codec table is
// walked to its kLCodecNone entry while sets catch duplicates.
TEST(FFmpegBuffer, AllocatesSixteenMoreAlignedBytes) {
  LFFMPEGBuffer buffer;
  EXPECT_FALSE(buffer.IsAllocated());
  EXPECT_EQ(buffer.GetLength(), 0);
  // The same buffer is allocated again without a Free between, so each call has to replace the
  // block before it. Length 0 still counts as allocated, so GetLength() == 0 does not tell that a
  // buffer is empty; IsAllocated does.
  for (int64_t length : {int64_t(0), int64_t(1), int64_t(15), int64_t(1000), int64_t(65537)}) {
    ASSERT_TRUE(buffer.Allocate(length)) << length;
    EXPECT_TRUE(buffer.IsAllocated());
    EXPECT_EQ(buffer.GetLength(), length);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.GetData()) % 16, 0u);
    // The whole block, padding included, is ours to write (the address
    // sanitizer checks).
    memset(buffer.GetData(), 0xA5, size_t(length) + 16);
  }
  // A refused length also drops the 65537-byte block left from the loop; the old data does not
  // survive a failed Allocate.
  EXPECT_FALSE(buffer.Allocate(-1));
  EXPECT_FALSE(buffer.IsAllocated());
  EXPECT_EQ(buffer.GetLength(), 0);
  ASSERT_TRUE(buffer.Allocate(8));
  buffer.Free();
  EXPECT_FALSE(buffer.IsAllocated());
  EXPECT_EQ(buffer.GetLength(), 0);
  buffer.Free();
}

TEST(FFmpegGlue, ImageFormatFromLineSizes) {
  const struct {
    int code;
    int lines[3];
    uint64_t expected[3];
  } cases[] = {
      {0, {256, 0, 0}, {256, 0, 0}},       {0, {-256, 0, 0}, {256, 0, 0}},  // bottom-up
      {1, {192, 7, 7}, {192, 0, 0}},                                        // packed: chroma line sizes ignored
      {8, {128, 0, 0}, {128, 0, 0}},       {9, {64, 32, 32}, {64, 32, 32}},
      {10, {-80, -48, -40}, {80, 48, 40}}, {11, {64, 64, 0}, {64, 64, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    LImageFormat format;
    format.Set(c.code, 50, 20);
    format.SetIndirect(3);
    // Only the strides may change here. The line sizes differ from what the width alone gives
    // (code 0: 50 pixels of 4 bytes are 200, the case says 256), so a stride worked out from the
    // width would show.
    LImageFormatSetFromLineSizes(format, c.lines);
    EXPECT_EQ(format.GetPixelFormat(), c.code);
    EXPECT_EQ(format.GetWidth(), 50);
    EXPECT_EQ(format.GetHeight(), 20);
    EXPECT_EQ(format.GetIndirect(), 3);
    for (int plane = 0; plane < 3; plane++) EXPECT_EQ(format.GetPlaneStride(plane), c.expected[plane]) << plane;
  }
}

TEST(CodecIds, TableRules) {
  // Our four-character codes, read as big-endian numbers.
  EXPECT_EQ(int32_t(kLCodecHEVC), int32_t(('H' << 24) | ('2' << 16) | ('6' << 8) | '5'));
  // The bytes 0x48, 0x32, 0x36, 0x35 make 0x48323635, which is 1211250229; the plain number pins
  // the value itself.
  EXPECT_EQ(int32_t(kLCodecHEVC), 1211250229);
  EXPECT_EQ(int32_t(kLCodecAV1), 1096167473);
  // Numbers stored in settings since libavcodec 55.
  EXPECT_EQ(kLCodecH264, 28);
  EXPECT_EQ(kLCodecAAC, 86018);
  EXPECT_EQ(kLCodecPCMBluRay, 65560);
  EXPECT_EQ(kLCodecVP9, 169);
  std::set<int32_t> ids;
  std::set<int> avIds;
  std::set<std::string> names;
  // A repeated id on either side would make one direction of the mapping ambiguous.
  for (const LCodecIdEntry *entry = LCodecIdGetTable(); entry->id != kLCodecNone; entry++) {
    EXPECT_TRUE(ids.insert(entry->id).second) << entry->id;
    EXPECT_TRUE(avIds.insert(entry->avCodecId).second) << entry->name;
    EXPECT_TRUE(names.insert(entry->name).second) << entry->name;
    EXPECT_NE(entry->avCodecId, 0) << entry->name;
    EXPECT_EQ(LCodecIdFind(entry->id), entry);
  }
  EXPECT_EQ(LCodecIdFind(kLCodecNone), nullptr);
  EXPECT_EQ(LCodecIdFind(3), nullptr);
  EXPECT_STREQ(LCodecIdGetName(3), "");
  // FFmpeg 5.1 numbers its video codecs differently from the stored numbers.
  EXPECT_EQ(LCodecIdToAVCodecID(kLCodecMPEG4), int(AV_CODEC_ID_MPEG4));
  // A stored number therefore cannot be cast to AVCodecID; it has to go through the table.
  EXPECT_NE(LCodecIdToAVCodecID(kLCodecMPEG4), int(kLCodecMPEG4));
  EXPECT_EQ(LCodecIdFromAVCodecID(AV_CODEC_ID_H264), kLCodecH264);
  EXPECT_EQ(LCodecIdToAVCodecID(kLCodecHEVC), int(AV_CODEC_ID_HEVC));
}
