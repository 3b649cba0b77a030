// Float samples to libavcodec's packed formats and to big-endian PCM.
// test-labels: ffmpeg
#include "media/encode/sample_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "media/ffmpeg/ffmpeg_library.h"

TEST(SampleConvert, BigEndianPCM) {
  // Rounded half away from zero; beyond full scale and NaN saturate or
  // give silence instead of wrapping.
  const float in[] = {0.0f, 1.0f, -1.0f, 0.5f, -0.5f, 2.0f, -3.0f, NAN, 3e-5f};
  // -1 scales to -32767 (80 01); only input beyond it, like -3, reaches -32768 (80 00). 0.5 gives
  // 16383.5, rounded to 16384 (40 00).
  const uint8_t want16[][2] = {{0x00, 0x00}, {0x7F, 0xFF}, {0x80, 0x01}, {0x40, 0x00}, {0xC0, 0x00},
                               {0x7F, 0xFF}, {0x80, 0x00}, {0x00, 0x00}, {0x00, 0x01}};
  // At 24 bits -1 and -3 look alike: -2147483647 is 0x80000001, and its last byte is dropped. 3e-5
  // gives 64425, 0x0000FBA9, so 00 00 FB remains.
  const uint8_t want24[][3] = {{0x00, 0x00, 0x00}, {0x7F, 0xFF, 0xFF}, {0x80, 0x00, 0x00},
                               {0x40, 0x00, 0x00}, {0xC0, 0x00, 0x00}, {0x7F, 0xFF, 0xFF},
                               {0x80, 0x00, 0x00}, {0x00, 0x00, 0x00}, {0x00, 0x00, 0xFB}};
  const int n = int(sizeof(in) / sizeof(in[0]));
  std::vector<uint8_t> out16(size_t(n) * 2), out24(size_t(n) * 3);
  PackPCM16BE(out16.data(), in, n);
  PackPCM24BE(out24.data(), in, n);
  for (int i = 0; i < n; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(out16[size_t(i) * 2], want16[i][0]);
    EXPECT_EQ(out16[size_t(i) * 2 + 1], want16[i][1]);
    for (int b = 0; b < 3; b++) EXPECT_EQ(out24[size_t(i) * 3 + size_t(b)], want24[i][b]) << b;
  }
}

TEST(SampleConvert, PackedFormatsOfLibavcodec) {
  // Without libavutil every conversion answers false, and the last check of this test would pass
  // for the wrong reason.
  ASSERT_TRUE(LFFMPEGLibrary::Get()->av_get_alt_sample_fmt) << "libavutil is not loaded";
  const float in[] = {0.0f, 1.0f, -1.0f, 0.25f, -2.0f};
  uint8_t u8[5];
  // Planar formats take their packed form.
  for (int format : {int(AV_SAMPLE_FMT_U8), int(AV_SAMPLE_FMT_U8P)}) {
    ASSERT_TRUE(ConvertSamples(in, u8, 5, format));
    // 0.25 gives 159.75, cut to 159; -2 is clamped to -1 and so also gives 1.
    const uint8_t want[] = {128, 255, 1, 159, 1};
    EXPECT_EQ(memcmp(u8, want, 5), 0);
  }
  int16_t s16[5];
  ASSERT_TRUE(ConvertSamples(in, s16, 5, AV_SAMPLE_FMT_S16P));
  // 0.25 gives 8191.75, rounded up to 8192, unlike the truncated 8-bit form.
  const int16_t want16[] = {0, 32767, -32767, 8192, -32768};
  EXPECT_EQ(memcmp(s16, want16, sizeof want16), 0);
  int32_t s32[5];
  ASSERT_TRUE(ConvertSamples(in, s32, 5, AV_SAMPLE_FMT_S32));
  const int32_t want32[] = {0, 2147483647, -2147483647, 536870912, INT32_MIN};
  EXPECT_EQ(memcmp(s32, want32, sizeof want32), 0);
  float f[5];
  ASSERT_TRUE(ConvertSamples(in, f, 5, AV_SAMPLE_FMT_FLTP));
  // Float output is a plain copy, so -2 stays -2 instead of being clamped.
  EXPECT_EQ(memcmp(f, in, sizeof f), 0);
  double d[5];
  // Doubles have no case in ConvertSamples and must be refused.
  EXPECT_FALSE(ConvertSamples(in, d, 5, AV_SAMPLE_FMT_DBL));
}
