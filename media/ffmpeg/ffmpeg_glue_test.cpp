// The small FFmpeg glue that needs no library: aligned buffers and the
// codec-id table's own rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>

#include "media/ffmpeg/codec_id.h"
#include "media/ffmpeg/ffmpeg_buffer.h"
#include "media/ffmpeg/ffmpeg_library.h"

TEST(FFmpegBuffer, AllocatesSixteenMoreAlignedBytes) {
  LFFMPEGBuffer buffer;
  EXPECT_FALSE(buffer.IsAllocated());
  EXPECT_EQ(buffer.GetLength(), 0);
  for (int64_t length : {int64_t(0), int64_t(1), int64_t(15), int64_t(1000), int64_t(65537)}) {
    ASSERT_TRUE(buffer.Allocate(length)) << length;
    EXPECT_TRUE(buffer.IsAllocated());
    EXPECT_EQ(buffer.GetLength(), length);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.GetData()) % 16, 0u);
    // The whole block, padding included, is ours to write (the address
    // sanitizer checks).
    memset(buffer.GetData(), 0xA5, size_t(length) + 16);
  }
  EXPECT_FALSE(buffer.Allocate(-1));
  EXPECT_FALSE(buffer.IsAllocated());
  EXPECT_EQ(buffer.GetLength(), 0);
  ASSERT_TRUE(buffer.Allocate(8));
  buffer.Free();
  EXPECT_FALSE(buffer.IsAllocated());
  EXPECT_EQ(buffer.GetLength(), 0);
  buffer.Free();
}

TEST(CodecIds, TableRules) {
  // Our four-character codes, read as big-endian numbers.
  EXPECT_EQ(int32_t(kLCodecHEVC), int32_t(('H' << 24) | ('2' << 16) | ('6' << 8) | '5'));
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
  EXPECT_NE(LCodecIdToAVCodecID(kLCodecMPEG4), int(kLCodecMPEG4));
  EXPECT_EQ(LCodecIdFromAVCodecID(AV_CODEC_ID_H264), kLCodecH264);
  EXPECT_EQ(LCodecIdToAVCodecID(kLCodecHEVC), int(AV_CODEC_ID_HEVC));
}
