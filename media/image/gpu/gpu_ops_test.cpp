// test-labels: gpu
// GPU conversions, scaling, rotation and flips against references computed
// here: BT.601 video-range arithmetic, the pixel mapping of the quarter
// turns and mirrors, and a separable cubic (a = -0.5) resampler.
#include "media/image/gpu/gpu_program_set.h"
#include "media/image/gpu/gpu_resize.h"
#include "media/image/gpu/gpu_rotate_flip.h"
#include "media/image/gpu/gpu_runner.h"
#include "media/image/gpu/gpu_test_support.h"
#include "media/image/gpu/gpu_texture.h"
#include "media/image/gpu/gpu_tone.h"
#include "media/image/ops/tone_table.h"
#include "media/image/gpu/gpu_yuv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

// LeakSanitizer looks this function up by its C name, hence extern "C"; the returned text lists
// leaks it should not report.
extern "C" const char* __lsan_default_suppressions()
{
  return gputest::MesaLeakSuppressions();
}

namespace {

// Set during static initialisation so the variable is in place before any test runs; holds
// setenv's result, 0 on success.
const int s_forceGPU = setenv("MOVRA_GPU", "1", 1);

// A fixed start makes runs repeatable, but the state is shared, so the values a test gets depend
// on which tests drew numbers before it. It is a plain global: draw from one thread only.
uint32_t s_seed = 1;
// Returns a value from low to high, both included; Random(16, 235) takes the remainder by 220 and
// adds 16. The shift drops the low bits, which repeat with short periods in a generator that wraps
// at a power of two. high must not be below low.
int Random(int low, int high)
{
  s_seed = s_seed * 1664525u + 1013904223u;
  return low + int((s_seed >> 8) % uint32_t(high - low + 1));
}

// Rounds to nearest first and clamps afterwards, so overshoots of the colour matrix end at 0 or
// 255 instead of wrapping.
int Clamp255(double v)
{
  return std::min(255, std::max(0, int(std::lround(v))));
}

// BT.601 video range, YCbCr to R, G, B.
void ReferenceRGB(int y, int cb, int cr, int rgb[3])
{
  // Stretches luma 16..235 to 0..255: 1.1643835 x (235 - 16) is 255.
  const double Y = 1.1643835 * (y - 16);
  rgb[0] = Clamp255(Y + 1.5960267 * (cr - 128));
  rgb[1] = Clamp255(Y - 0.39176649 * (cb - 128) - 0.81297183 * (cr - 128));
  rgb[2] = Clamp255(Y + 2.0172319 * (cb - 128));
}

// Results are Y, Cb, Cr and stay unrounded, so callers measure the GPU's bytes against the exact
// value. Each chroma row's factors sum to zero, so any grey gives 128 in both.
void ReferenceYUV(double r, double g, double b, double out[3])
{
  out[0] = 16 + (65.738 * r + 129.057 * g + 25.064 * b) / 255.0;
  out[1] = 128 + (-37.945 * r - 74.494 * g + 112.439 * b) / 255.0;
  out[2] = 128 + (112.439 * r - 94.154 * g - 18.285 * b) / 255.0;
}

// A smooth picture: gradients and low-frequency waves.
void FillSmooth(LImageBuffer& image)
{
  uint8_t* p = image.GetWritableData();
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) {
      uint8_t* px = p + y * image.GetStride() + x * 4;
      // The wave stays within 28..228, so the conversion to a byte never wraps.
      px[0] = uint8_t(128 + 100 * std::sin(x * 0.05) * std::cos(y * 0.04));
      px[1] = uint8_t(255.0 * x / image.GetWidth());
      px[2] = uint8_t(255.0 * y / image.GetHeight());
      px[3] = 255;
    }
  }
}

// Alpha is random too, so tests comparing whole pixels also notice alpha that was lost or forced
// opaque. Pad bytes after each row are not written.
void FillRandomBGRA(LImageBuffer& image)
{
  uint8_t* p = image.GetWritableData();
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth() * 4; ++x)
      p[y * image.GetStride() + x] = uint8_t(Random(0, 255));
}

// Keys cubic (a = -0.5) widened by the reduction factor, normalised.
std::vector<double> ResampleAxis(const std::vector<double>& in, int outSize)
{
  const int n = int(in.size());
  const double scale = double(n) / outSize;
  // Never below 1: a reduction widens the filter to cover all the input it replaces, while an
  // enlargement keeps the plain four-sample cubic.
  const double support = std::max(1.0, scale);
  std::vector<double> out(outSize);
  for (int i = 0; i < outSize; ++i) {
    // Maps pixel centres, not corners. Reducing 240 to 80 gives scale 3, so output 0 is centred at
    // 0.5 x 3 - 0.5 = 1, the middle of inputs 0, 1 and 2.
    const double centre = (i + 0.5) * scale - 0.5;
    double sum = 0, weights = 0;
    // The bounds are rounded outwards, so a few samples may lie beyond the kernel; they have t of
    // 2 or more and get weight 0.
    for (int k = int(std::floor(centre - 2 * support)); k <= int(std::ceil(centre + 2 * support)); ++k) {
      const double t = std::fabs((k - centre) / support);
      double w = 0;
      if (t < 1)
        w = 1.5 * t * t * t - 2.5 * t * t + 1;
      else if (t < 2)
        w = -0.5 * t * t * t + 2.5 * t * t - 4 * t + 2;
      // Positions outside the line repeat its edge sample.
      sum += w * in[std::min(n - 1, std::max(0, k))];
      weights += w;
    }
    // Dividing by the sum of weights keeps a flat line flat, although the sampled weights rarely
    // add up to a fixed total.
    out[i] = sum / weights;
  }
  return out;
}

// Signal-to-noise ratio in dB over the first channels of each 4-byte pixel, in B, G, R order. The
// picture must have been read back first; each reference plane is tightly packed, width values per
// row, so only the picture is indexed by stride.
double PSNR(LImageBuffer& a, const std::vector<std::vector<double>>& reference, int channels)
{
  double error = 0;
  int count = 0;
  for (int y = 0; y < a.GetHeight(); ++y) {
    for (int x = 0; x < a.GetWidth(); ++x) {
      for (int c = 0; c < channels; ++c) {
        const double d = a.GetData()[y * a.GetStride() + x * 4 + c] - reference[c][y * a.GetWidth() + x];
        error += d * d;
        ++count;
      }
    }
  }
  const double mse = error / count;
  // Identical pictures would divide by zero, so they score a fixed 99.
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Where the quarter turn with crop takes destination pixel (X, Y) from;
// false for the margins.
bool RotationSource(int angle, const LRectangle& crop, int W, int H, int dx, int dy, int& sx, int& sy)
{
  // The crop is given in coordinates of the turned picture, and may reach outside it.
  const int X = dx + crop.left, Y = dy + crop.top;
  // The turned picture's size: a quarter turn swaps width and height.
  const int RW = (angle == 90 || angle == 270) ? H : W;
  const int RH = (angle == 90 || angle == 270) ? W : H;
  if (X < 0 || Y < 0 || X >= RW || Y >= RH)
    return false;
  switch (angle) {
    case 90:
      // A clockwise turn: for a 13 x 7 source, turned pixel (0, 0) comes from (0, 6), the
      // bottom-left corner.
      sx = Y;
      sy = H - 1 - X;
      break;
    case 180:
      sx = W - 1 - X;
      sy = H - 1 - Y;
      break;
    case 270:
      sx = W - 1 - Y;
      sy = X;
      break;
    default:
      sx = X;
      sy = Y;
      break;
  }
  return true;
}

}  // namespace

// Compares the GPU pictures with arithmetic done per pixel, for semi-planar (11) and planar (9)
// chroma. The size 33 x 17 has chroma planes of 17 x 9, so the last column and row use chroma
// samples that cover only part of a 2 x 2 block.
TEST(GPUConvert, NV12AndI420ToBGRAMatchBT601WithinTwoLevels)
{
  ASSERT_EQ(s_forceGPU, 0);
  for (int code : {11, 9}) {
    for (auto size : {std::pair<int, int>{64, 48}, std::pair<int, int>{33, 17}}) {
      const int w = size.first, h = size.second, cw = (w + 1) / 2, ch = (h + 1) / 2;
      LImageBuffer source;
      // Padded rows on purpose.
      ASSERT_TRUE(source.AllocateWithStrides(LImageFormat(code, w, h), w + 16, code == 11 ? cw * 2 + 8 : cw + 8,
                                             code == 11 ? 0 : cw + 4));
      gputest::FillPattern(source, 777u + code);
      uint8_t* yPlane = source.GetWritableData();
      // Luma is drawn from 16..235 and chroma below from 16..240, the nominal video range. Colours
      // may still fall outside R, G, B, which exercises clamping on both sides.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          yPlane[y * source.GetStride() + x] = uint8_t(Random(16, 235));
      for (int y = 0; y < ch; ++y) {
        for (int x = 0; x < cw; ++x) {
          if (code == 11) {
            source.GetPlaneUData()[y * source.GetStrideU() + 2 * x] = uint8_t(Random(16, 240));
            source.GetPlaneUData()[y * source.GetStrideU() + 2 * x + 1] = uint8_t(Random(16, 240));
          } else {
            source.GetPlaneUData()[y * source.GetStrideU() + x] = uint8_t(Random(16, 240));
            source.GetPlaneVData()[y * source.GetStrideV() + x] = uint8_t(Random(16, 240));
          }
        }
      }
      LImageBuffer destination;
      const bool converted = code == 11 ? LImageBufferConvertNV12ToBGRAOnGPU(destination, source)
                                        : LImageBufferConvertI420ToBGRAOnGPU(destination, source);
      ASSERT_TRUE(converted);
      ASSERT_TRUE(destination.IsOnGPU());
      ASSERT_EQ(destination.GetWidth(), w);
      ASSERT_EQ(destination.GetHeight(), h);
      ASSERT_TRUE(destination.ReadBackFromGPU());
      int worst = 0;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const int Y = yPlane[y * source.GetStride() + x];
          int cb, cr;
          if (code == 11) {
            // Each 2 x 2 block takes its one chroma pair unchanged. Neighbouring pairs are random
            // and far apart, so a conversion that blended them would miss the limit of two levels.
            cb = source.GetPlaneUData()[(y / 2) * source.GetStrideU() + (x / 2) * 2];
            cr = source.GetPlaneUData()[(y / 2) * source.GetStrideU() + (x / 2) * 2 + 1];
          } else {
            cb = source.GetPlaneUData()[(y / 2) * source.GetStrideU() + x / 2];
            cr = source.GetPlaneVData()[(y / 2) * source.GetStrideV() + x / 2];
          }
          int rgb[3];
          ReferenceRGB(Y, cb, cr, rgb);
          const uint8_t* px = destination.GetData() + y * destination.GetStride() + x * 4;
          // Pixels lie in memory as B, G, R while the reference is R, G, B, hence the crossed
          // indices.
          worst = std::max({worst, std::abs(px[2] - rgb[0]), std::abs(px[1] - rgb[1]), std::abs(px[0] - rgb[2])});
          EXPECT_EQ(px[3], 255);
        }
      }
      EXPECT_LE(worst, 2) << "code " << code << " size " << w << "x" << h;
    }
  }
}

// Checks luma per pixel and chroma per 2 x 2 block. Random pixels make neighbours differ strongly,
// so a chroma sample taken from one pixel instead of the block's average would show.
TEST(GPUConvert, BGRAToNV12MatchesBT601)
{
  LImageBuffer source;
  ASSERT_TRUE(source.Allocate(LImageFormat(0, 64, 48)));
  FillRandomBGRA(source);
  LImageBuffer destination;
  ASSERT_TRUE(LImageBufferConvertBGRAToNV12OnGPU(destination, source));
  ASSERT_EQ(destination.GetPixelFormat(), 11);
  ASSERT_TRUE(destination.ReadBackFromGPU());
  const uint8_t* s = source.GetData();
  int worstY = 0, worstC = 0;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      const uint8_t* px = s + y * source.GetStride() + x * 4;
      double yuv[3];
      ReferenceYUV(px[2], px[1], px[0], yuv);
      // The distance is rounded to whole levels, so the limit of 1 below accepts errors under 1.5.
      worstY = std::max(worstY, int(std::fabs(destination.GetData()[y * destination.GetStride() + x] - yuv[0]) + 0.5));
    }
  }
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 32; ++x) {
      double r = 0, g = 0, b = 0;
      // k walks the block row by row: k / 2 is the row and k % 2 the column, so k = 2 is the left
      // pixel of the second row.
      for (int k = 0; k < 4; ++k) {
        const uint8_t* px = s + (2 * y + k / 2) * source.GetStride() + (2 * x + k % 2) * 4;
        r += px[2] / 4.0;
        g += px[1] / 4.0;
        b += px[0] / 4.0;
      }
      double yuv[3];
      ReferenceYUV(r, g, b, yuv);
      const uint8_t* uv = destination.GetPlaneUData() + y * destination.GetStrideU() + 2 * x;
      worstC = std::max({worstC, int(std::fabs(uv[0] - yuv[1]) + 0.5), int(std::fabs(uv[1] - yuv[2]) + 0.5)});
    }
  }
  EXPECT_LE(worstY, 1);
  EXPECT_LE(worstC, 2);
}

TEST(GPUConvert, DispatchKeepsFramesOnTheGPU)
{
  // An NV12 source into a smaller B,G,R,A destination gives a B,G,R,A image
  // of the source's size.
  LImageBuffer nv12;
  ASSERT_TRUE(nv12.Allocate(LImageFormat(11, 128, 72)));
  gputest::FillPattern(nv12, 5);
  LImageBuffer bgra(LImageFormat(0, 64, 36), false);
  ASSERT_TRUE(LImageBufferConvertYUVWithMatrix(bgra, nv12));
  EXPECT_TRUE(bgra.IsOnGPU());
  EXPECT_EQ(bgra.GetWidth(), 128);
  EXPECT_EQ(bgra.GetHeight(), 72);

  // An odd-sized B,G,R,A source into an NV12 destination without a size:
  // sizes rounded up to even.
  LImageBuffer odd;
  ASSERT_TRUE(odd.Allocate(LImageFormat(0, 65, 49)));
  odd.Fill(0xFFFFFFFFu);
  LImageBuffer out;
  out.SetFormat(LImageFormat(11, 0, 0));
  ASSERT_TRUE(LImageBufferConvertYUVWithMatrix(out, odd));
  // 65 x 49 becomes 66 x 50, so column 65 and row 49 exist only in the destination; the check
  // below reads exactly that corner.
  EXPECT_EQ(out.GetWidth(), 66);
  EXPECT_EQ(out.GetHeight(), 50);
  ASSERT_TRUE(out.ReadBackFromGPU());
  // The whole frame is covered (no bars): white everywhere.
  EXPECT_NEAR(out.GetData()[out.GetStride() * 49 + 65], 235, 1);

  // A B,G,R,A source into a square NV12 destination: black bars above and
  // below, picture in the middle.
  LImageBuffer wide;
  ASSERT_TRUE(wide.Allocate(LImageFormat(0, 128, 72)));
  wide.Fill(0xFFFFFFFFu);
  LImageBuffer square(LImageFormat(11, 72, 72), false);
  ASSERT_TRUE(LImageBufferConvertYUVWithMatrix(square, wide));
  ASSERT_TRUE(square.ReadBackFromGPU());
  // Fitting 128 x 72 into 72 x 72 gives a picture about 40 rows high, so row 0 is in the upper bar
  // and row 36 in the picture. Video-range black is luma 16 with both chroma values at 128.
  EXPECT_EQ(square.GetData()[0], 16);
  EXPECT_EQ(square.GetPlaneUData()[0], 128);
  EXPECT_EQ(square.GetPlaneUData()[1], 128);
  EXPECT_NEAR(square.GetData()[36 * square.GetStride() + 36], 235, 1);

  // Two B,G,R,A images on the GPU: a GPU copy. Both in memory: declined.
  LImageBuffer a;
  LImageBuffer b(LImageFormat(0, 8, 8), false);
  ASSERT_TRUE(a.Allocate(LImageFormat(0, 8, 8)));
  a.Fill(0xFF112233u);
  LImageBuffer memory(LImageFormat(0, 8, 8), true);
  EXPECT_FALSE(LImageBufferConvertYUVWithMatrix(memory, a));
  // Moves the picture to the GPU under its own format; its pixels have to survive, as the copy's
  // first byte is checked below.
  ASSERT_TRUE(a.AllocateOnGPU(a.GetFormat()));
  ASSERT_TRUE(LImageBufferConvertYUVWithMatrix(b, a));
  EXPECT_TRUE(b.IsOnGPU());
  ASSERT_TRUE(b.ReadBackFromGPU());
  // The lowest byte of 0xFF112233 is blue, which comes first in memory.
  EXPECT_EQ(b.GetData()[0], 0x33);

  // No program and no CPU converter for NV12 into 4-bit pixels.
  LImageBuffer pal4(LImageFormat(12, 16, 16), false);
  EXPECT_FALSE(LImageBufferConvertYUVWithMatrix(pal4, nv12));
}

TEST(GPURotate, QuarterTurnsWithCropMatchThePixelMapping)
{
  LImageBuffer source;
  ASSERT_TRUE(source.Allocate(LImageFormat(0, 13, 7)));
  FillRandomBGRA(source);
  const int W = 13, H = 7;
  struct Case
  {
    int angle;
    LRectangle crop;
  };
  // Crops are left, top, right, bottom in the turned picture, and several run past it. For 90
  // degrees with {-2, -1, 6, 12} the turned picture is 7 x 13: destination columns 0 and 1 and row
  // 0 are margin, while turned column 6 and row 12 are cut off.
  const Case cases[] = {{0, {0, 0, 13, 7}},   {90, {0, 0, 7, 13}},   {180, {0, 0, 13, 7}},  {270, {0, 0, 7, 13}},
                        {0, {2, 1, 9, 6}},    {90, {-2, -1, 6, 12}}, {180, {3, 2, 15, 9}}, {270, {1, 3, 9, 15}},
                        {90, {0, 2, 2, 4}}};
  for (const Case& c : cases) {
    const int DW = c.crop.right - c.crop.left, DH = c.crop.bottom - c.crop.top;
    LImageBuffer destination(LImageFormat(0, DW, DH), false);
    ASSERT_TRUE(LGPURotateCrop(c.angle, c.crop, destination, source)) << c.angle;
    ASSERT_TRUE(destination.IsOnGPU());
    ASSERT_TRUE(destination.ReadBackFromGPU());
    int mismatches = 0;
    for (int y = 0; y < DH; ++y) {
      for (int x = 0; x < DW; ++x) {
        int sx, sy;
        // Margins have to come out as zero in all four bytes, alpha included.
        uint8_t expected[4] = {0, 0, 0, 0};
        if (RotationSource(c.angle, c.crop, W, H, x, y, sx, sy))
          memcpy(expected, source.GetData() + sy * source.GetStride() + sx * 4, 4);
        // Compared byte for byte without tolerance: a turn only moves pixels, so any filtering
        // between neighbours counts as a mismatch.
        mismatches += memcmp(expected, destination.GetData() + y * destination.GetStride() + x * 4, 4) != 0;
      }
    }
    EXPECT_EQ(mismatches, 0) << "angle " << c.angle << " crop " << c.crop.left << "," << c.crop.top;
  }
}

// Only the luma plane is compared. A 16 x 8 picture turns into 8 x 16, and destination (0, 0) must
// hold source (0, 7).
TEST(GPURotate, NV12QuarterTurnMovesLumaExactly)
{
  LImageBuffer source;
  ASSERT_TRUE(source.Allocate(LImageFormat(11, 16, 8)));
  gputest::FillPattern(source, 99);
  LImageBuffer destination(LImageFormat(11, 8, 16), false);
  ASSERT_TRUE(LGPURotateCrop(90, LRectangle(0, 0, 8, 16), destination, source));
  ASSERT_TRUE(destination.ReadBackFromGPU());
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) {
      int sx, sy;
      ASSERT_TRUE(RotationSource(90, LRectangle(0, 0, 8, 16), 16, 8, x, y, sx, sy));
      EXPECT_EQ(destination.GetData()[y * destination.GetStride() + x], source.GetData()[sy * source.GetStride() + sx]);
    }
  }
}

TEST(GPUFlip, MirrorsMatchThePixelMappingIntoAnotherImageAndInPlace)
{
  LImageBuffer source;
  // The 20 pad bytes per row make the upload depend on the stride; taking rows as tightly packed
  // would shear the picture.
  ASSERT_TRUE(source.AllocateWithStrides(LImageFormat(0, 11, 5), 11 * 4 + 20, 0, 0));
  FillRandomBGRA(source);
  for (uint32_t mode : {1u, 2u, 3u}) {
    for (bool inPlace : {false, true}) {
      LImageBuffer copy;
      // A fresh copy for each case, because the in-place run overwrites its input while source
      // stays the reference.
      ASSERT_TRUE(copy.CopyFrom(source));
      LImageBuffer destination;
      // In place, the target is the very object passed as the source.
      LImageBuffer& target = inPlace ? copy : destination;
      ASSERT_TRUE(LGPUFlip(mode, target, copy));
      ASSERT_TRUE(target.IsOnGPU());
      ASSERT_TRUE(target.ReadBackFromGPU());
      int mismatches = 0;
      for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 11; ++x) {
          // Bit 0 of the mode mirrors columns and bit 1 mirrors rows, so 3 does both. With 11
          // columns, column 0 comes from column 10.
          const int sx = (mode & 1) ? 10 - x : x;
          const int sy = (mode & 2) ? 4 - y : y;
          mismatches += memcmp(source.GetData() + sy * source.GetStride() + sx * 4,
                               target.GetData() + y * target.GetStride() + x * 4, 4) != 0;
        }
      }
      EXPECT_EQ(mismatches, 0) << "mode " << mode << (inPlace ? " in place" : "");
    }
  }
  LImageBuffer unused;
  // A mode with neither mirror bit set is refused.
  EXPECT_FALSE(LGPUFlip(4, unused, source));
}

TEST(GPUResize, CubicReductionAgainstACPUReference)
{
  LImageBuffer source;
  ASSERT_TRUE(source.Allocate(LImageFormat(0, 240, 180)));
  FillSmooth(source);
  // Ratios of 3, 2 and about 1.92, so both whole and fractional reductions are covered.
  for (auto size : {std::pair<int, int>{80, 60}, std::pair<int, int>{120, 90}, std::pair<int, int>{125, 94}}) {
    const int w = size.first, h = size.second;
    LImageBuffer destination;
    ASSERT_TRUE(LGPUResize(destination, source, w, h));
    ASSERT_EQ(destination.GetWidth(), w);
    ASSERT_EQ(destination.GetHeight(), h);
    ASSERT_TRUE(destination.ReadBackFromGPU());
    std::vector<std::vector<double>> reference(3, std::vector<double>(w * h));
    for (int c = 0; c < 3; ++c) {
      // Filters all rows to the new width first and then the columns, keeping doubles in between
      // so the reference carries no intermediate rounding.
      std::vector<std::vector<double>> rows(180);
      for (int y = 0; y < 180; ++y) {
        std::vector<double> row(240);
        for (int x = 0; x < 240; ++x)
          row[x] = source.GetData()[y * source.GetStride() + x * 4 + c];
        rows[y] = ResampleAxis(row, w);
      }
      for (int x = 0; x < w; ++x) {
        std::vector<double> column(180);
        for (int y = 0; y < 180; ++y)
          column[y] = rows[y][x];
        const std::vector<double> out = ResampleAxis(column, h);
        for (int y = 0; y < h; ++y)
          reference[c][y * w + x] = out[y];
      }
    }
    // 35 dB allows a root mean square error of about 4.5 levels out of 255.
    EXPECT_GE(PSNR(destination, reference, 3), 35.0) << w << "x" << h;
  }
}

// The chroma plane of an NV12 picture is reduced by the same factor as the
// luma plane, so its filter spans as many chroma samples as the luma filter
// spans luma samples.
TEST(GPUResize, NV12ChromaReductionAgainstACPUReference)
{
  const int W = 240, H = 180, cw = W / 2, ch = H / 2;
  LImageBuffer source;
  ASSERT_TRUE(source.Allocate(LImageFormat(11, W, H)));
  // Luma is flat because only the chroma plane is measured.
  uint8_t* luma = source.GetWritableData();
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      luma[y * source.GetStride() + x] = 128;
  uint8_t* chroma = source.GetPlaneUData();
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x) {
      // The waves repeat about every 4.8 and 9 samples, fine enough that a filter of the wrong
      // width would change the result visibly. Values stay within 68..188.
      chroma[y * source.GetStrideU() + 2 * x] = uint8_t(128 + 60 * std::sin(x * 1.3) * std::cos(y * 0.9));
      chroma[y * source.GetStrideU() + 2 * x + 1] = uint8_t(128 + 60 * std::cos(x * 0.7 + y * 1.1));
    }
  // Chroma shrinks from 120 x 90 to 40 x 30, the same factor of 3 as luma.
  const int w = 80, h = 60, dcw = w / 2, dch = h / 2;
  LImageBuffer destination;
  ASSERT_TRUE(LGPUResize(destination, source, w, h));
  ASSERT_TRUE(destination.ReadBackFromGPU());
  ASSERT_EQ(destination.GetPixelFormat(), 11);
  double error = 0;
  // c picks Cb or Cr out of the interleaved pairs, and each is resampled on its own.
  for (int c = 0; c < 2; ++c) {
    std::vector<std::vector<double>> rows(ch);
    for (int y = 0; y < ch; ++y) {
      std::vector<double> row(cw);
      for (int x = 0; x < cw; ++x)
        row[x] = chroma[y * source.GetStrideU() + 2 * x + c];
      rows[y] = ResampleAxis(row, dcw);
    }
    for (int x = 0; x < dcw; ++x) {
      std::vector<double> column(ch);
      for (int y = 0; y < ch; ++y)
        column[y] = rows[y][x];
      const std::vector<double> out = ResampleAxis(column, dch);
      for (int y = 0; y < dch; ++y) {
        const double d = destination.GetPlaneUData()[y * destination.GetStrideU() + 2 * x + c] - out[y];
        error += d * d;
      }
    }
  }
  // Both components count: 2 x 40 x 30 = 2400 samples.
  const double mse = error / (2.0 * dcw * dch);
  const double psnr = mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
  EXPECT_GE(psnr, 35.0);
}

TEST(GPUResize, SizesCodesAndSameSizeCopy)
{
  int w, h;
  LFitSizeKeepAspect(1920, 1080, 640, 640, w, h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 360);
  LFitSizeKeepAspect(1080, 1920, 640, 640, w, h);
  EXPECT_EQ(w, 360);
  EXPECT_EQ(h, 640);
  // The exact width would be 0.01; a picture that has a size never shrinks below one pixel,
  // whereas an empty source below gives 0 x 0.
  LFitSizeKeepAspect(1, 1000, 10, 10, w, h);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 10);
  LFitSizeKeepAspect(0, 1000, 10, 10, w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  // In these cases the count is the whole part of the reduction ratio: 1920 / 640 = 3, 1920 / 1000
  // = 1.92 gives 1, and 2700 / 100 = 27.
  EXPECT_EQ(LGPUCubicTapPairs(1920, 640), 3);
  EXPECT_EQ(LGPUCubicTapPairs(1920, 1000), 1);
  EXPECT_EQ(LGPUCubicTapPairs(2700, 100), 27);
  // Starts zeroed, so entries the call leaves unused still read as 0. Three tap pairs fill entries
  // 0 to 2 after the first tap, and entry 3 must stay empty.
  float block[kGPUFilterVectors][4] = {};
  EXPECT_GT(LGPUCubicTaps(block, 1920, 640, true), 0.0);
  EXPECT_NE(block[kGPUFilterFirstTap + 2][2], 0.0f);
  EXPECT_EQ(block[kGPUFilterFirstTap + 3][2], 0.0f);
  EXPECT_EQ(block[kGPUFilterFirstTap][1], 0.0f);  // horizontal: y offsets stay 0

  EXPECT_FALSE(LGPUCanHoldPixelFormat(1));
  EXPECT_TRUE(LGPUCanHoldPixelFormat(0));
  EXPECT_TRUE(LGPUCanHoldPixelFormat(11));

  LImageBuffer i420;
  ASSERT_TRUE(i420.Allocate(LImageFormat(9, 32, 16)));
  gputest::FillPattern(i420, 3);
  LImageBuffer out;
  // I420 is refused by the filtered resize, and by the plain one when the target is B,G,R,A; with
  // a target that has no format yet, the plain one accepts it and delivers NV12.
  EXPECT_FALSE(LGPUResize(out, i420, 16, 8));
  LImageBuffer bgraTarget(LImageFormat(0, 16, 8), false);
  EXPECT_FALSE(LGPUResizePlain(bgraTarget, i420, 16, 8));
  LImageBuffer yuvTarget;
  ASSERT_TRUE(LGPUResizePlain(yuvTarget, i420, 64, 32));
  EXPECT_EQ(yuvTarget.GetPixelFormat(), 11);

  LImageBuffer nv12;
  ASSERT_TRUE(nv12.Allocate(LImageFormat(11, 33, 17)));
  gputest::FillPattern(nv12, 4);
  LImageBuffer same;
  // At an unchanged size the result must equal the source exactly, odd dimensions included, so no
  // filter may touch it.
  ASSERT_TRUE(LGPUResize(same, nv12, 33, 17));
  ASSERT_TRUE(same.ReadBackFromGPU());
  EXPECT_TRUE(gputest::SamePixels(same, nv12));

  // NV12 reduction: a flat picture stays flat in both planes.
  LImageBuffer flat;
  ASSERT_TRUE(flat.Allocate(LImageFormat(11, 96, 64)));
  // Writes the whole buffer, so luma and both chroma components all hold 90.
  memset(flat.GetWritableData(), 90, flat.GetSize32());
  LImageBuffer small;
  ASSERT_TRUE(LGPUResize(small, flat, 32, 20));
  ASSERT_TRUE(small.ReadBackFromGPU());
  for (int i = 0; i < 32; ++i) {
    EXPECT_NEAR(small.GetData()[10 * small.GetStride() + i], 90, 1);
    // Row 5 is the middle of the 10 chroma rows; the 32 bytes are 16 Cb, Cr pairs.
    EXPECT_NEAR(small.GetPlaneUData()[5 * small.GetStrideU() + i], 90, 1);
  }
}

TEST(GPUResize, KeepAspectAndLetterboxLeaveTheBarsAlone)
{
  LImageBuffer source;
  ASSERT_TRUE(source.Allocate(LImageFormat(0, 192, 108)));
  source.Fill(0xFFFFFFFFu);
  for (bool letterbox : {false, true}) {
    LImageBuffer destination(LImageFormat(0, 64, 64), false);
    // Clear colours are 16-bit per channel, so 0x4000 becomes the byte 0x40 that the bars must
    // still show afterwards.
    ASSERT_TRUE(LImageBufferClearGPU(destination, 0x4000, 0x4000, 0x4000, 255));
    ASSERT_TRUE(letterbox ? LGPULetterbox(destination, source, 64, 64)
                          : LGPUResizeKeepAspect(destination, source, 64, 64));
    ASSERT_TRUE(destination.ReadBackFromGPU());
    // The picture is 64 x 36 in the middle: rows 14..49.
    const uint8_t* top = destination.GetData() + 2 * destination.GetStride();
    const uint8_t* middle = destination.GetData() + 32 * destination.GetStride();
    const uint8_t* bottom = destination.GetData() + 61 * destination.GetStride();
    EXPECT_EQ(top[0], 0x40);
    EXPECT_EQ(bottom[4 * 63], 0x40);
    EXPECT_GE(middle[0], 0xF0);
    // Red of the last column: together with the first column's blue it shows that the picture
    // spans the full width.
    EXPECT_GE(middle[4 * 63 + 2], 0xF0);
  }
  // 1920 x 1080 fits 640 x 640 as 640 x 360, and 360 / 640 = 0.5625 of the height either side of
  // the centre.
  const LGPURect fit = LGPUFitPosition(1920, 1080, 640, 640);
  EXPECT_DOUBLE_EQ(fit.top, 0.5625);
  EXPECT_DOUBLE_EQ(fit.bottom, -0.5625);
  EXPECT_DOUBLE_EQ(fit.left, -1.0);
  // Here the height limits: 640 x 480 scales to 960 x 720, and 960 / 1280 = 0.75.
  const LGPURect sides = LFitQuad(640, 480, 1280, 720);
  EXPECT_DOUBLE_EQ(sides.left, -0.75);
  EXPECT_DOUBLE_EQ(sides.right, 0.75);
  EXPECT_DOUBLE_EQ(sides.top, 1.0);
}

TEST(GPUBlend, OverlayIsBlendedWithItsAlpha)
{
  LImageBuffer destination;
  ASSERT_TRUE(destination.Allocate(LImageFormat(0, 16, 16)));
  destination.Fill(0xFF0000FFu);  // blue (B,G,R,A = FF 00 00 FF)
  LImageBuffer overlay;
  ASSERT_TRUE(overlay.Allocate(LImageFormat(0, 8, 8)));
  overlay.Fill(0x80FF0000u);  // red at alpha 128
  // The overlay covers the top-left quarter.
  ASSERT_TRUE(LGPUBlendOverlay(destination, overlay, LGPURect{0, 0, 1, 1}, LGPURect{-1, 1, 0, 0}));
  ASSERT_TRUE(destination.ReadBackFromGPU());
  const uint8_t* topLeft = destination.GetData();
  const uint8_t* bottomRight = destination.GetData() + 15 * destination.GetStride() + 15 * 4;
  // Alpha 128 / 255 is about 0.502, so blue keeps about 127 and red gains about 128, both within
  // the tolerance of 2.
  EXPECT_NEAR(topLeft[0], 128, 2);
  EXPECT_NEAR(topLeft[2], 127, 2);
  // The far corner lies outside the overlay's quarter and must keep its exact colour.
  EXPECT_EQ(bottomRight[0], 255);
  EXPECT_EQ(bottomRight[2], 0);
}

TEST(GPURunner, NegativeRunsInPlace)
{
  LImageBuffer image;
  ASSERT_TRUE(image.Allocate(LImageFormat(0, 4, 4)));
  image.Fill(0x80102030u);
  ASSERT_TRUE(LGPURunProgramPlainInPlace(LGPUNegativeSet(), image));
  ASSERT_TRUE(image.IsOnGPU());
  ASSERT_TRUE(image.ReadBackFromGPU());
  // Memory order is B, G, R, A, so 0x80102030 starts with 0x30. Colours are inverted while alpha
  // keeps 0x80.
  EXPECT_EQ(image.GetData()[0], 0xFF - 0x30);
  EXPECT_EQ(image.GetData()[1], 0xFF - 0x20);
  EXPECT_EQ(image.GetData()[2], 0xFF - 0x10);
  EXPECT_EQ(image.GetData()[3], 0x80);
}

// Program 471 maps every channel as the CPU tone table does (within one
// level of float rounding) and keeps alpha.
TEST(GPURunner, ToneProgramMatchesTheToneTable)
{
  // The first setting is neutral, the next five change one control at a time, and the last
  // combines all three.
  struct Setting { int brightness, contrast; double gamma; } settings[] = {
      {0, 0, 1.0}, {50, 0, 1.0}, {-50, 0, 1.0}, {0, 100, 1.0}, {0, -100, 1.0}, {0, 0, 2.0}, {30, -40, 0.6}};
  for (const Setting& setting : settings) {
    LImageBuffer image;
    ASSERT_TRUE(image.Allocate(LImageFormat(0, 256, 2)));
    uint8_t* p = image.GetWritableData();
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 256; ++x) {
        uint8_t* px = p + y * image.GetStride() + x * 4;
        px[0] = uint8_t(x);
        px[1] = uint8_t(255 - x);
        // Wraps at 256, and as 7 is odd every byte value still occurs once across the row. The
        // comparison below repeats the wrap with & 255.
        px[2] = uint8_t(x * 7);
        // Alpha follows a pattern unlike the three colours, so a channel mix-up would show.
        px[3] = uint8_t(x ^ 0x5A);
      }
    LImgProBCG tone;
    tone.brightness = setting.brightness;
    tone.contrast = setting.contrast;
    tone.gamma = setting.gamma;
    // The table is built from the fields, so they have to be set before this call.
    tone.BuildTable(true);
    ASSERT_TRUE(LGPUApplyTone(image, setting.brightness, setting.contrast, setting.gamma));
    ASSERT_TRUE(image.IsOnGPU());
    ASSERT_TRUE(image.ReadBackFromGPU());
    int worst = 0;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 256; ++x) {
        const uint8_t* px = image.GetData() + y * image.GetStride() + x * 4;
        const int in[3] = {x, 255 - x, (x * 7) & 255};
        for (int c = 0; c < 3; ++c)
          worst = std::max(worst, std::abs(px[c] - tone.table8[in[c]]));
        ASSERT_EQ(px[3], uint8_t(x ^ 0x5A));
      }
    EXPECT_LE(worst, 1) << setting.brightness << " " << setting.contrast << " " << setting.gamma;
  }
  LImageBuffer nv12(LImageFormat(11, 8, 8), true);
  // Tone works on B,G,R,A only here; an NV12 picture is refused.
  EXPECT_FALSE(LGPUApplyTone(nv12, 10, 0, 1.0));
}

// Two threads convert and flip from the same two source pictures, each into its own local images,
// and compare with a result made beforehand on the main thread.
TEST(GPUThreads, ConversionsFromTwoThreadsAreSerialisedAndCorrect)
{
  LImageBuffer nv12;
  ASSERT_TRUE(nv12.Allocate(LImageFormat(11, 40, 24)));
  gputest::FillPattern(nv12, 21);
  LImageBuffer expected;
  ASSERT_TRUE(LImageBufferConvertNV12ToBGRAOnGPU(expected, nv12));
  ASSERT_TRUE(expected.ReadBackFromGPU());
  // Both threads add to this count; it is checked on the main thread after both have been joined.
  std::atomic<int> failures{0};
  auto work = [&] {
    for (int i = 0; i < 15; ++i) {
      LImageBuffer out;
      if (!LImageBufferConvertNV12ToBGRAOnGPU(out, nv12) || !out.ReadBackFromGPU() ||
          !gputest::SamePixels(out, expected))
        ++failures;
      LImageBuffer flipped;
      // Mirroring both ways twice restores the picture, and the second flip runs in place, so the
      // result must equal expected exactly.
      if (!LGPUFlip(3, flipped, expected) || !LGPUFlip(3, flipped, flipped) || !flipped.ReadBackFromGPU() ||
          !gputest::SamePixels(flipped, expected))
        ++failures;
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
}
