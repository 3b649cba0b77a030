#include "media/image/ops/alpha_flatten.h"

#include <gtest/gtest.h>

#include <cstring>

#include "media/image/image_buffer.h"

TEST(AlphaFlatten, CompositesOverOpaqueBlack) {
  struct Case {
    uint8_t in[4];
    uint8_t out[4];
  } cases[] = {{{200, 100, 50, 255}, {200, 100, 50, 255}},
               {{200, 100, 50, 0}, {0, 0, 0, 255}},
               {{200, 100, 51, 128}, {100, 50, 26, 255}},
               {{255, 255, 255, 1}, {1, 1, 1, 255}}};
  for (int code : {0, 5, 7}) {
    LImageBuffer image(LImageFormat(code, 4, 1), true);
    for (int i = 0; i < 4; ++i) std::memcpy(image.GetWritableData() + 4 * i, cases[i].in, 4);
    ASSERT_EQ(LImageFlattenAlpha(image), 0);
    for (int i = 0; i < 4; ++i)
      for (int b = 0; b < 4; ++b) EXPECT_EQ(image.GetData()[4 * i + b], cases[i].out[b]) << code << " " << i;
  }
}

TEST(AlphaFlatten, ARGB1555TransparentPixelsBecomeBlack) {
  LImageBuffer image(LImageFormat(3, 2, 1), true);
  uint16_t* p = reinterpret_cast<uint16_t*>(image.GetWritableData());
  p[0] = 0x7FFF;  // white, transparent
  p[1] = 0xFC00;  // red, opaque
  ASSERT_EQ(LImageFlattenAlpha(image), 0);
  EXPECT_EQ(p[0], 0x8000);
  EXPECT_EQ(p[1], 0xFC00);
}

TEST(AlphaFlatten, OtherCodesAndEmptyImagesFail) {
  LImageBuffer bgr(LImageFormat(1, 2, 2), true);
  EXPECT_EQ(LImageFlattenAlpha(bgr), 2);
  LImageBuffer empty;
  EXPECT_EQ(LImageFlattenAlpha(empty), 2);
}
