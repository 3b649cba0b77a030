// test-labels: ffmpeg
// B,G,R,A to I420 against ffmpeg's converter (BT.601, video range) on a
// generated test card: colour bars, ramps and a pattern, at even and odd
// sizes.
//
// ffmpeg is run as
//   ffmpeg -f rawvideo -pix_fmt bgra -s WxH -i card.raw
//          -vf scale=out_color_matrix=bt601:out_range=tv:flags=area+accurate_rnd+full_chroma_int+bitexact
//          -pix_fmt yuv420p -f rawvideo out.yuv
// With the area filter and an even size its chroma is the average of each
// 2 x 2 block, the siting our converter uses. An odd size is handed to
// ffmpeg padded to even by repeating the last column and row (our chroma of
// an edge block equals that of the block with its pixels repeated), so luma
// and chroma are compared everywhere.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "core/testing/test_support.h"
#include "media/image/convert/convert.h"

namespace {

using movra_testing::RunProgram;

// Upper half: eight colour bars; lower half: red ramp across, green ramp
// down, a blue wave.
LImageBuffer TestCard(int w, int h) {
  static const uint8_t bars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                     {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
  LImageBuffer card;
  card.Allocate(LImageFormat(0, w, h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = card.GetWritableData() + uint64_t(y) * card.GetStride() + 4 * x;
      if (y < h / 2) {
        const uint8_t* c = bars[std::min(7, x * 8 / w)];
        p[2] = c[0];
        p[1] = c[1];
        p[0] = c[2];
      } else {
        p[2] = uint8_t(255 * x / std::max(1, w - 1));
        p[1] = uint8_t(255 * (y - h / 2) / std::max(1, h - h / 2));
        p[0] = uint8_t(128 + 100 * std::sin(x * 0.1));
      }
      p[3] = 255;
    }
  return card;
}

}  // namespace

TEST(ConvertFFmpeg, BGRAToI420MatchesFFmpeg) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp ? tmp : "/tmp") + "/movra_i420_XXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const int sizes[][2] = {{160, 90}, {161, 91}, {17, 9}, {3, 5}, {640, 360}};
  for (const auto& s : sizes) {
    const int w = s[0], h = s[1];
    LImageBuffer card = TestCard(w, h);
    const std::string in = dir + "/card.raw", out = dir + "/out.yuv";
    const int pw = w + (w & 1), ph = h + (h & 1);
    {
      std::ofstream f(in, std::ios::binary);
      for (int y = 0; y < ph; ++y) {
        const char* row = reinterpret_cast<const char*>(card.GetData() + uint64_t(std::min(y, h - 1)) * card.GetStride());
        f.write(row, 4 * w);
        if (pw != w) f.write(row + 4 * (w - 1), 4);
      }
    }
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const std::string paddedSize = std::to_string(pw) + "x" + std::to_string(ph);
    ASSERT_EQ(RunProgram({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", paddedSize, "-i", in,
                          "-vf",
                          "scale=out_color_matrix=bt601:out_range=tv:flags=area+accurate_rnd+full_chroma_int+bitexact",
                          "-pix_fmt", "yuv420p", "-f", "rawvideo", out}),
              0);
    std::ifstream f(out, std::ios::binary);
    std::vector<uint8_t> ref((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    ASSERT_EQ(ref.size(), size_t(pw) * ph + 2 * size_t(cw) * ch);

    LImageBuffer i420;
    i420.SetFormat(LImageFormat(9, w, h));
    ASSERT_TRUE(i420.ConvertFrom(card));
    int worst[3] = {0, 0, 0};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        worst[0] = std::max(worst[0], std::abs(int(i420.GetData()[y * i420.GetStride() + x]) - ref[size_t(y) * pw + x]));
    for (int p = 1; p <= 2; ++p) {
      const uint8_t* plane = p == 1 ? i420.GetPlaneUData() : i420.GetPlaneVData();
      const uint64_t stride = p == 1 ? i420.GetStrideU() : i420.GetStrideV();
      const uint8_t* r = ref.data() + size_t(pw) * ph + (p - 1) * size_t(cw) * ch;
      for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x)
          worst[p] = std::max(worst[p], std::abs(int(plane[y * stride + x]) - r[size_t(y) * cw + x]));
    }
    EXPECT_LE(worst[0], 2) << size << " luma";
    EXPECT_LE(worst[1], 2) << size << " Cb";
    EXPECT_LE(worst[2], 2) << size << " Cr";
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
  rmdir(dir.c_str());
}
