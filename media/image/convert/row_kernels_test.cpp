// Every vector row routine against its reference on random rows of many
// widths (including odd ones and widths around the vector step).
#include "media/image/convert/row_kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

#include "media/image/ycbcr.h"

namespace {

// The generator is taken by reference and moves on with each call, so two rows drawn one after the
// other differ, yet a run can be repeated.
std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

std::vector<int> Widths() {
  // Even widths that are not a multiple of the step end with a step moved
  // back over pixels already done (34, 46, 50, 62, 66, 94, 1366).
  std::vector<int> w = {1,  2,  3,  5,  7,  8,  9,  15, 16,  17,  31,  32,  33,  34,   46,
                        47, 48, 50, 62, 63, 64, 65, 66, 94, 95, 127, 129, 255, 257, 1366, 1921};
  return w;
}

// A level, and whether its rows that can store past the cache do.
class RowKernels : public ::testing::TestWithParam<std::tuple<int, bool>> {
 protected:
  // Both parameters are read here, so a test body says only Fast() and runs unchanged for each
  // level, with and without streaming.
  const LConvertRowKernels& Fast() {
    const auto [level, streaming] = GetParam();
    return streaming ? LGetStreamingConvertRowKernelsOfLevel(level) : LGetConvertRowKernelsOfLevel(level);
  }
  const LConvertRowKernels& Ref() { return kLConvertRowKernelsC; }
  void SetUp() override {
    // Skipping in SetUp keeps the body from running; calling the rows on a processor without the
    // instructions would crash the whole test program instead of failing one test.
    if (std::get<0>(GetParam()) > LGetSupportedConvertSIMDLevel()) GTEST_SKIP() << "processor lacks this level";
  }
  // Each test gets a new fixture and so starts from the same seed: all levels see the same input,
  // and a failing width can be reproduced.
  std::mt19937 rng{1234};
};

// Output buffers start on a 64-byte boundary (so that the streaming stores
// run) and carry a guard zone that must stay untouched.
struct Out {
  // The 128 spare bytes cover a shift of up to 63 and the 64 guard bytes. An address that is 16
  // past a boundary gives offset 48; one on a boundary gives 0 through the outer modulo. An Out
  // should not be copied, since the copy has a new address but keeps the old offset.
  explicit Out(size_t n)
      : storage(n + 128, 0xA5), offset((64 - reinterpret_cast<uintptr_t>(storage.data()) % 64) % 64), size(n + 64) {}
  uint8_t* data() { return storage.data() + offset; }
  // The bytes written, with the guard zone.
  std::vector<uint8_t> Bytes() const {
    // The guard starts as 0xA5 in the fast and the reference buffer alike, so one comparison
    // checks both the pixels and that the fast row did not write past its end where the reference
    // did not.
    return std::vector<uint8_t>(storage.begin() + long(offset), storage.begin() + long(offset + size));
  }
  // Declared before offset because members are initialised in this order and offset is worked out
  // from the address of storage.
  std::vector<uint8_t> storage;
  size_t offset, size;
};

}  // namespace

TEST_P(RowKernels, BGRAToI420) {
  for (const LYCbCrCoefficients* k : {&kLYCbCrVideoRange, &kLYCbCrFullRange}) {
    for (int w : Widths()) {
      auto a = RandomBytes(rng, 4 * w), b = RandomBytes(rng, 4 * w);
      // Rounded up, as the last column of an odd width has a chroma sample of its own: width 5
      // gives 3.
      const int cw = (w + 1) / 2;
      Out y0(w), y1(w), u(cw), v(cw), ry0(w), ry1(w), ru(cw), rv(cw);
      Fast().bgraToI420(a.data(), b.data(), y0.data(), y1.data(), u.data(), v.data(), w, *k);
      Ref().bgraToI420(a.data(), b.data(), ry0.data(), ry1.data(), ru.data(), rv.data(), w, *k);
      EXPECT_EQ(y0.Bytes(), ry0.Bytes()) << w;
      EXPECT_EQ(y1.Bytes(), ry1.Bytes()) << w;
      EXPECT_EQ(u.Bytes(), ru.Bytes()) << w;
      EXPECT_EQ(v.Bytes(), rv.Bytes()) << w;
    }
  }
}

// The steps of the scaler's conversion: luma and pair chroma of random
// rows, and the vertical chroma filter over random 15-bit rows (the whole
// range the chroma step gives, its ends included) with 1 to 6 taps.
TEST_P(RowKernels, ScalerSteps) {
  for (int w : Widths()) {
    auto a = RandomBytes(rng, 4 * w);
    Out y(w), ry(w);
    Fast().bgraToScalerLuma(a.data(), y.data(), w);
    Ref().bgraToScalerLuma(a.data(), ry.data(), w);
    EXPECT_EQ(y.Bytes(), ry.Bytes()) << w;

    // Only whole pairs are converted, so an odd last pixel is left out, and width 1 tries a count
    // of zero.
    const int pairs = w / 2;
    // Sizes are in bytes, two per sample. The 64-byte start also makes the casts to int16_t
    // pointers below properly aligned.
    Out u(2 * size_t(pairs)), v(2 * size_t(pairs)), ru(2 * size_t(pairs)), rv(2 * size_t(pairs));
    Fast().bgraPairsToScalerChroma(a.data(), reinterpret_cast<int16_t*>(u.data()), reinterpret_cast<int16_t*>(v.data()),
                                   pairs);
    Ref().bgraPairsToScalerChroma(a.data(), reinterpret_cast<int16_t*>(ru.data()),
                                  reinterpret_cast<int16_t*>(rv.data()), pairs);
    EXPECT_EQ(u.Bytes(), ru.Bytes()) << w;
    EXPECT_EQ(v.Bytes(), rv.Bytes()) << w;

    for (int taps = 1; taps <= 6; ++taps) {
      std::vector<std::vector<int16_t>> rows(static_cast<size_t>(taps), std::vector<int16_t>(static_cast<size_t>(w)));
      std::vector<const int16_t*> pointers;
      for (auto& row : rows) {
        // About one sample in four is forced to 0 or 30720, so the ends turn up often; the others
        // are spread over 0 to 30720. With a single tap of 4096 the top end gives 1920 + 4 = 1924,
        // and 1924 >> 3 = 240.
        for (auto& s : row) s = int16_t(rng() % 4 == 0 ? (rng() & 1) * 30720 : rng() % 30721);
        // The rows are not resized after this, so the stored pointers stay valid for both calls.
        pointers.push_back(row.data());
      }
      std::vector<int16_t> coefficients(static_cast<size_t>(taps));
      int left = 4096;
      // Each tap takes a random share of what is left and the last takes the rest, so the sum is
      // 4096 for any number of taps. With three taps, draws of 1000 and 3000 leave 96. One tap
      // skips the loop and gets all of it.
      for (int j = 0; j + 1 < taps; ++j) left -= (coefficients[size_t(j)] = int16_t(rng() % (left + 1)));
      coefficients[size_t(taps - 1)] = int16_t(left);
      Out out(w), ref(w);
      Fast().scalerChromaTaps(pointers.data(), coefficients.data(), taps, out.data(), w);
      Ref().scalerChromaTaps(pointers.data(), coefficients.data(), taps, ref.data(), w);
      EXPECT_EQ(out.Bytes(), ref.Bytes()) << w << " " << taps;
    }
  }
}

// The NV12 rows against their references, and those references against the
// I420 ones with the chroma split or merged, so NV12 output is that of I420.
TEST_P(RowKernels, BGRAToNV12) {
  for (int w : Widths()) {
    auto a = RandomBytes(rng, 4 * w), b = RandomBytes(rng, 4 * w);
    const int cw = (w + 1) / 2;
    Out y0(w), y1(w), uv(2 * cw), ry0(w), ry1(w), ruv(2 * cw);
    Fast().bgraToNV12(a.data(), b.data(), y0.data(), y1.data(), uv.data(), w, kLYCbCrVideoRange);
    Ref().bgraToNV12(a.data(), b.data(), ry0.data(), ry1.data(), ruv.data(), w, kLYCbCrVideoRange);
    EXPECT_EQ(y0.Bytes(), ry0.Bytes()) << w;
    EXPECT_EQ(y1.Bytes(), ry1.Bytes()) << w;
    EXPECT_EQ(uv.Bytes(), ruv.Bytes()) << w;

    // From here both sides are reference code: a failure below points to the scalar NV12 row or to
    // the merge, not to the vector rows.
    Out iy0(w), iy1(w), iu(cw), iv(cw), merged(2 * cw);
    Ref().bgraToI420(a.data(), b.data(), iy0.data(), iy1.data(), iu.data(), iv.data(), w, kLYCbCrVideoRange);
    Ref().mergeUV(iu.data(), iv.data(), merged.data(), cw);
    EXPECT_EQ(ry0.Bytes(), iy0.Bytes()) << w;
    EXPECT_EQ(ry1.Bytes(), iy1.Bytes()) << w;
    EXPECT_EQ(ruv.Bytes(), merged.Bytes()) << w;
  }
}

TEST_P(RowKernels, NV12ToPacked) {
  // Pointers to members let one loop pick the same entry from both tables. Each NV12 row is paired
  // with the I420 row of the same output layout for the second check.
  const struct {
    const char* name;
    LNV12ToPackedRowPairFn LConvertRowKernels::*row;
    LI420ToBGRARowPairFn LConvertRowKernels::*i420;
    int bytes;
  } rows[] = {{"BGRA", &LConvertRowKernels::nv12ToBGRA, &LConvertRowKernels::i420ToBGRA, 4},
              {"BGR", &LConvertRowKernels::nv12ToBGR24, &LConvertRowKernels::i420ToBGR24, 3},
              {"RGB", &LConvertRowKernels::nv12ToRGB24, &LConvertRowKernels::i420ToRGB24, 3}};
  for (const auto& r : rows) {
    for (int w : Widths()) {
      const int cw = (w + 1) / 2;
      auto y0 = RandomBytes(rng, w), y1 = RandomBytes(rng, w), uv = RandomBytes(rng, 2 * cw);
      const size_t n = size_t(r.bytes) * w;
      Out d0(n), d1(n), r0(n), r1(n), lone(n);
      (Fast().*r.row)(y0.data(), y1.data(), uv.data(), d0.data(), d1.data(), w);
      (Ref().*r.row)(y0.data(), y1.data(), uv.data(), r0.data(), r1.data(), w);
      EXPECT_EQ(d0.Bytes(), r0.Bytes()) << r.name << " " << w;
      EXPECT_EQ(d1.Bytes(), r1.Bytes()) << r.name << " " << w;
      (Fast().*r.row)(y0.data(), y0.data(), uv.data(), lone.data(), lone.data(), w);
      // A picture of odd height ends with one row, passed as both rows of the pair with one
      // destination. Both halves then write the same bytes to the same place, and the result must
      // equal the first row of the normal pair.
      EXPECT_EQ(lone.Bytes(), r0.Bytes()) << r.name << " lone row " << w;

      // The same chroma is split into planes and run through the I420 reference, which ties the
      // two scalar paths together for each width.
      Out u(cw), v(cw), i0(n), i1(n);
      Ref().splitUV(uv.data(), u.data(), v.data(), cw);
      (Ref().*r.i420)(y0.data(), y1.data(), u.data(), v.data(), i0.data(), i1.data(), w);
      EXPECT_EQ(r0.Bytes(), i0.Bytes()) << r.name << " " << w;
      EXPECT_EQ(r1.Bytes(), i1.Bytes()) << r.name << " " << w;
    }
  }
}

TEST_P(RowKernels, I420ToBGRA) {
  for (int full = 0; full < 2; ++full) {
    for (int w : Widths()) {
      const int cw = (w + 1) / 2;
      auto y0 = RandomBytes(rng, w), y1 = RandomBytes(rng, w), u = RandomBytes(rng, cw), v = RandomBytes(rng, cw);
      Out d0(4 * w), d1(4 * w), r0(4 * w), r1(4 * w);
      // The two ranges share one function type, so the choice is made once and the calls below are
      // the same for both.
      auto fast = full ? Fast().i420FullToBGRA : Fast().i420ToBGRA;
      auto ref = full ? Ref().i420FullToBGRA : Ref().i420ToBGRA;
      fast(y0.data(), y1.data(), u.data(), v.data(), d0.data(), d1.data(), w);
      ref(y0.data(), y1.data(), u.data(), v.data(), r0.data(), r1.data(), w);
      EXPECT_EQ(d0.Bytes(), r0.Bytes()) << w << " full " << full;
      EXPECT_EQ(d1.Bytes(), r1.Bytes()) << w << " full " << full;
    }
  }
}

// The 3-byte rows run in pieces of a few hundred pixels: widths on both sides
// of a piece's end, and a lone last row (the same rows passed twice).
TEST_P(RowKernels, I420To24Bit) {
  const struct {
    const char* name;
    LI420ToBGRARowPairFn LConvertRowKernels::*row;
  } rows[] = {{"BGR", &LConvertRowKernels::i420ToBGR24},
              {"RGB", &LConvertRowKernels::i420ToRGB24},
              {"BGR full", &LConvertRowKernels::i420FullToBGR24},
              {"RGB full", &LConvertRowKernels::i420FullToRGB24}};
  std::vector<int> widths = Widths();
  // 3841 adds a row of many pieces with an odd end, where an error in carrying positions from
  // piece to piece would show.
  widths.insert(widths.end(), {256, 258, 511, 512, 513, 3841});
  for (const auto& r : rows) {
    for (int w : widths) {
      const int cw = (w + 1) / 2;
      auto y0 = RandomBytes(rng, w), y1 = RandomBytes(rng, w), u = RandomBytes(rng, cw), v = RandomBytes(rng, cw);
      Out d0(3 * w), d1(3 * w), r0(3 * w), r1(3 * w);
      (Fast().*r.row)(y0.data(), y1.data(), u.data(), v.data(), d0.data(), d1.data(), w);
      (Ref().*r.row)(y0.data(), y1.data(), u.data(), v.data(), r0.data(), r1.data(), w);
      EXPECT_EQ(d0.Bytes(), r0.Bytes()) << r.name << " " << w;
      EXPECT_EQ(d1.Bytes(), r1.Bytes()) << r.name << " " << w;
      // Compared with r0 from the normal pair, as the lone row has the same luma and chroma as the
      // first row there.
      Out lone(3 * w);
      (Fast().*r.row)(y0.data(), y0.data(), u.data(), v.data(), lone.data(), lone.data(), w);
      EXPECT_EQ(lone.Bytes(), r0.Bytes()) << r.name << " lone row " << w;
    }
  }
}

// The vector video-range arithmetic splits each channel into parts that fit
// in 16 bits; check the split on every Y, Cb, Cr triple.
TEST(RowKernelsExhaustive, I420ToBGRAEveryValue) {
  const int level = LGetSupportedConvertSIMDLevel();
  // Stops at the level the processor has, so no unsupported row is called. At level 0 the loop has
  // no turn and the test passes without comparing anything.
  for (int lv = 1; lv <= level; ++lv) {
    const LConvertRowKernels& fast = LGetConvertRowKernelsOfLevel(lv);
    std::vector<uint8_t> y(256), u(128), v(128);
    std::vector<uint8_t> d0(1024), d1(1024);
    // The luma row holds each value once, so a single call covers 256 triples for one chroma pair,
    // and 65536 calls per range cover them all.
    for (int i = 0; i < 256; ++i) y[i] = uint8_t(i);
    // Mismatches are counted and reported once per level; a separate check per pixel could print
    // millions of messages.
    size_t mismatches = 0;
    for (int full = 0; full < 2; ++full) {
      for (int cb = 0; cb < 256; ++cb) {
        for (int cr = 0; cr < 256; ++cr) {
          std::fill(u.begin(), u.end(), uint8_t(cb));
          std::fill(v.begin(), v.end(), uint8_t(cr));
          (full ? fast.i420FullToBGRA : fast.i420ToBGRA)(y.data(), y.data(), u.data(), v.data(), d0.data(),
                                                          d1.data(), 256);
          for (int i = 0; i < 256; ++i) {
            // The expected value comes from the single-pixel functions, not from the scalar rows,
            // so this also ties the vector rows to the per-pixel definition.
            LRGBBytes e = full ? LYCbCrToRGBFullRange(i, cb, cr) : LYCbCrToRGBVideoRange(i, cb, cr);
            if (d0[4 * i] != e.b || d0[4 * i + 1] != e.g || d0[4 * i + 2] != e.r || d0[4 * i + 3] != 255)
              ++mismatches;
          }
        }
      }
    }
    EXPECT_EQ(mismatches, 0u) << "level " << lv;
  }
}

// The vector luma splits each coefficient into parts that fit the byte
// multiply-add; check every colour, next to its neighbours in blue and, for
// the chroma sums, to its mirror (255 - r, 255 - g) on the other row.
TEST(RowKernelsExhaustive, BGRAToI420EveryColour) {
  const int level = LGetSupportedConvertSIMDLevel();
  std::vector<uint8_t> a(1024), b(1024), ry0(256), ry1(256), ru(128), rv(128), y0(256), y1(256), u(128), v(128);
  // Counts differing buffers, up to four per call, not pixels.
  size_t mismatches = 0;
  for (const LYCbCrCoefficients* k : {&kLYCbCrVideoRange, &kLYCbCrFullRange}) {
    for (int r = 0; r < 256; ++r) {
      for (int g = 0; g < 256; ++g) {
        for (int i = 0; i < 256; ++i) {
          // Alpha varies along this row and is cut to a byte (i = 40 gives 280, stored as 24),
          // while the other row has 255. A vector row that let alpha into its sums would differ
          // from the reference.
          const uint8_t pa[4] = {uint8_t(i), uint8_t(g), uint8_t(r), uint8_t(i * 7)};
          const uint8_t pb[4] = {uint8_t(255 - i), uint8_t(255 - g), uint8_t(255 - r), uint8_t(255)};
          std::copy(pa, pa + 4, a.begin() + 4 * i);
          std::copy(pb, pb + 4, b.begin() + 4 * i);
        }
        // The reference runs once per red and green pair, outside the level loop, and its buffers
        // are then compared with each level's output.
        kLConvertRowKernelsC.bgraToI420(a.data(), b.data(), ry0.data(), ry1.data(), ru.data(), rv.data(), 256, *k);
        for (int lv = 1; lv <= level; ++lv) {
          LGetConvertRowKernelsOfLevel(lv).bgraToI420(a.data(), b.data(), y0.data(), y1.data(), u.data(), v.data(),
                                                      256, *k);
          mismatches += (y0 != ry0) + (y1 != ry1) + (u != ru) + (v != rv);
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST_P(RowKernels, YUY2ToBGRA) {
  for (int w : Widths()) {
    // The source is made of whole 4-byte groups: width 5 needs 12 bytes, though only five pixels
    // are written.
    auto a = RandomBytes(rng, 4 * ((w + 1) / 2));
    Out d(4 * w), r(4 * w);
    Fast().yuy2ToBGRA(a.data(), d.data(), w);
    Ref().yuy2ToBGRA(a.data(), r.data(), w);
    EXPECT_EQ(d.Bytes(), r.Bytes()) << w;
  }
}

// Every Cb, Cr pair with every luma (a row per luma pair): the vector rows
// work the chroma terms out from the raw samples, so no pair may differ.
TEST_P(RowKernels, YUY2ToBGRAEverySample) {
  // One group for each chroma pair: the low byte of i is Cb and the next byte is Cr, so 65536
  // groups hold each pair once.
  constexpr int kGroups = 256 * 256;
  std::vector<uint8_t> row(4 * kGroups);
  Out d(8 * kGroups), r(8 * kGroups);
  // Steps by 2 because each group carries two lumas, y0 and y0 ^ 1. For i = 3 the first row gives
  // 3 and 2, the next 5 and 4, and after 128 rows that chroma pair has met all 256 lumas.
  for (int y = 0; y < 256; y += 2) {
    for (int i = 0; i < kGroups; ++i) {
      // Luma pairs turn with the group, so that each chroma pair meets
      // every luma over the rows.
      const int y0 = (y + i) & 255;
      row[4 * i] = uint8_t(y0), row[4 * i + 1] = uint8_t(i), row[4 * i + 2] = uint8_t(y0 ^ 1),
                row[4 * i + 3] = uint8_t(i >> 8);
    }
    // The width is in pixels, two per group, so the row is 131072 pixels long and fills the 8 *
    // kGroups bytes of output.
    Fast().yuy2ToBGRA(row.data(), d.data(), 2 * kGroups);
    Ref().yuy2ToBGRA(row.data(), r.data(), 2 * kGroups);
    // Ends the test at the first bad row; an arithmetic error would otherwise be likely to repeat
    // over many of the 128 rows.
    ASSERT_EQ(d.Bytes(), r.Bytes()) << "luma row " << y;
  }
}

TEST_P(RowKernels, BGRAToYUY2) {
  for (const LYCbCrCoefficients* k : {&kLYCbCrVideoRange, &kLYCbCrFullRange}) {
    for (int w : Widths()) {
      auto a = RandomBytes(rng, 4 * w);
      // An odd last pixel still fills a whole group, so the row must write these bytes and leave
      // the guard after them alone.
      const int bytes = 4 * ((w + 1) / 2);
      Out d(bytes), r(bytes);
      Fast().bgraToYUY2(a.data(), d.data(), w, *k);
      Ref().bgraToYUY2(a.data(), r.data(), w, *k);
      EXPECT_EQ(d.Bytes(), r.Bytes()) << w;
    }
  }
}

TEST_P(RowKernels, YUY2AndI420Repacks) {
  for (int w : Widths()) {
    const int cw = (w + 1) / 2;
    // Whole groups again, as the unpacking reads the last group's chroma even when only one of its
    // lumas is used.
    auto a = RandomBytes(rng, 4 * cw), b = RandomBytes(rng, 4 * cw);
    Out y0(w), y1(w), u(cw), v(cw), ry0(w), ry1(w), ru(cw), rv(cw);
    Fast().yuy2ToI420(a.data(), b.data(), y0.data(), y1.data(), u.data(), v.data(), w);
    Ref().yuy2ToI420(a.data(), b.data(), ry0.data(), ry1.data(), ru.data(), rv.data(), w);
    EXPECT_EQ(y0.Bytes(), ry0.Bytes()) << w;
    EXPECT_EQ(y1.Bytes(), ry1.Bytes()) << w;
    EXPECT_EQ(u.Bytes(), ru.Bytes()) << w;
    EXPECT_EQ(v.Bytes(), rv.Bytes()) << w;

    auto y = RandomBytes(rng, w), cu = RandomBytes(rng, cw), cv = RandomBytes(rng, cw);
    Out d(4 * cw), r(4 * cw);
    Fast().i420ToYUY2(y.data(), cu.data(), cv.data(), d.data(), w);
    Ref().i420ToYUY2(y.data(), cu.data(), cv.data(), r.data(), w);
    EXPECT_EQ(d.Bytes(), r.Bytes()) << w;

    // Here w counts chroma pairs, so the split is tried on longer runs and on the same awkward
    // tails as the pixel rows.
    auto uv = RandomBytes(rng, 2 * w);
    Out su(w), sv(w), rsu(w), rsv(w);
    Fast().splitUV(uv.data(), su.data(), sv.data(), w);
    Ref().splitUV(uv.data(), rsu.data(), rsv.data(), w);
    EXPECT_EQ(su.Bytes(), rsu.Bytes()) << w;
    EXPECT_EQ(sv.Bytes(), rsv.Bytes()) << w;
    Out m(2 * w), rm(2 * w);
    Fast().mergeUV(cu.data(), cu.data(), m.data(), cw);
    Ref().mergeUV(cu.data(), cu.data(), rm.data(), cw);
    EXPECT_EQ(m.Bytes(), rm.Bytes()) << w;
  }
}

TEST_P(RowKernels, PackedRows) {
  // These rows share one function type and differ just in bytes per pixel, which size the buffers
  // below. They take the destination first, unlike the other rows in the table.
  struct Row {
    const char* name;
    LPixelRowConverter LConvertRowKernels::*member;
    int srcBytes, dstBytes;
  } rows[] = {
      {"bgraToBGR", &LConvertRowKernels::bgraToBGR, 4, 3},       {"bgraToRGB", &LConvertRowKernels::bgraToRGB, 4, 3},
      {"bgrToBGRA", &LConvertRowKernels::bgrToBGRA, 3, 4},       {"bgrToRGBA", &LConvertRowKernels::bgrToRGBA, 3, 4},
      {"swapRB32", &LConvertRowKernels::swapRB32, 4, 4},         {"bgraToRGB565", &LConvertRowKernels::bgraToRGB565, 4, 2},
  };
  for (const Row& row : rows) {
    for (int w : Widths()) {
      auto s = RandomBytes(rng, size_t(row.srcBytes) * w);
      Out d(size_t(row.dstBytes) * w), r(size_t(row.dstBytes) * w);
      (Fast().*row.member)(d.data(), s.data(), w);
      (Ref().*row.member)(r.data(), s.data(), w);
      EXPECT_EQ(d.Bytes(), r.Bytes()) << row.name << " " << w;
    }
  }
}

// Two levels times two streaming settings give four runs of each TEST_P. A level that the
// processor lacks is still listed, and is skipped in SetUp.
INSTANTIATE_TEST_SUITE_P(Levels, RowKernels,
                         ::testing::Combine(::testing::Values(int(kLConvertSIMDSSSE3), int(kLConvertSIMDAVX2)),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool>>& info) {
                           // The name is taken from the ordinary table even for streaming runs,
                           // because a test name may not hold a space and the streaming table's
                           // name does. Only the name is read, so this is fine for a level the
                           // processor lacks.
                           return std::string(LGetConvertRowKernelsOfLevel(std::get<0>(info.param)).name) +
                                  (std::get<1>(info.param) ? "Streaming" : "");
                         });
