/*
 * Checks the transform at three levels: the plan's tables, small inputs whose results are known by
 * hand, and random inputs judged by an outside NumPy script. A last test demands that the plain
 * and AVX2 passes agree exactly. The random generators have fixed seeds, so a failure can be
 * repeated. The script comparison needs a Python interpreter, and a working directory in which the
 * relative testdata path resolves.
 */
#include "media/sound/fft.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(FFT, PlanTables) {
  LFFTPlan plan;
  EXPECT_FALSE(plan.IsValid());
  ASSERT_TRUE(plan.Init(3));
  EXPECT_TRUE(plan.IsValid());
  EXPECT_EQ(plan.order, 3u);
  EXPECT_EQ(plan.size, 8u);
  // With 3 bits, 1 (001) becomes 4 (100) and 3 (011) becomes 6 (110), while 2, 5 and 7 read the
  // same both ways.
  const int64_t reversed[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(plan.bitReverse[i], reversed[i]) << i;
  for (int j = 0; j < 8; ++j) {
    EXPECT_DOUBLE_EQ(plan.cosine[j], std::cos(2 * M_PI * j / 8));
    EXPECT_DOUBLE_EQ(plan.sine[j], std::sin(2 * M_PI * j / 8));
  }
  for (uint64_t order : {1u, 5u, 12u}) {
    // The same plan is filled again for each order, so this also covers Init replacing earlier
    // tables.
    ASSERT_TRUE(plan.Init(order));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(plan.bitReverse) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(plan.cosine) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(plan.sine) % 16, 0u);
    // Reversing twice must give the index back; the swaps in the transform rely on this.
    for (uint64_t i = 0; i < plan.size; ++i) ASSERT_EQ(plan.bitReverse[plan.bitReverse[i]], static_cast<int64_t>(i));
  }
  // 0 and 31 lie just outside the accepted range of 1 .. 30, and each failure must also clear the
  // valid plan left by the loop.
  EXPECT_FALSE(plan.Init(0));
  EXPECT_FALSE(plan.IsValid());
  EXPECT_FALSE(plan.Init(31));
  EXPECT_FALSE(plan.IsValid());
  double re[2] = {1, 2}, im[2] = {3, 4};
  plan.Forward(re, im);  // an invalid plan changes nothing
  EXPECT_EQ(re[0], 1);
  EXPECT_EQ(im[1], 4);
}

TEST(FFT, SmallKnownTransforms) {
  LFFTPlan plan;
  ASSERT_TRUE(plan.Init(2));
  // An impulse transforms to all ones; a constant to N at bin 0.
  double re[4] = {1, 0, 0, 0}, im[4] = {0, 0, 0, 0};
  // The small tolerance is needed because the cosine table holds a tiny non-zero value for a
  // quarter turn.
  plan.Forward(re, im);
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(re[k], 1.0, 1e-15);
    EXPECT_NEAR(im[k], 0.0, 1e-15);
  }
  double cr[4] = {1, 1, 1, 1}, ci[4] = {0, 0, 0, 0};
  plan.Forward(cr, ci);
  EXPECT_NEAR(cr[0], 4.0, 1e-15);
  for (int k = 1; k < 4; ++k) EXPECT_NEAR(std::hypot(cr[k], ci[k]), 0.0, 1e-15);
  // exp(2 pi i n / 4) lands in bin 1 forward.
  double er[4] = {1, 0, -1, 0}, ei[4] = {0, 1, 0, -1};
  // This input tells the directions apart: with the opposite sign in the exponent, the 4 would
  // land in bin 3 instead of bin 1.
  plan.Forward(er, ei);
  EXPECT_NEAR(er[1], 4.0, 1e-15);
  EXPECT_NEAR(er[0], 0.0, 1e-15);
  EXPECT_NEAR(er[3], 0.0, 1e-15);
}

// Stores each value as two raw doubles, real then imaginary, which is the memory layout of a NumPy
// complex128 array. The function returns void because ASSERT_NE needs that.
void WriteComplex(const std::string& path, const std::vector<double>& re, const std::vector<double>& im) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  for (size_t i = 0; i < re.size(); ++i) {
    fwrite(&re[i], sizeof(double), 1, f);
    fwrite(&im[i], sizeof(double), 1, f);
  }
  fclose(f);
}

TEST(FFT, MatchesNumpyOnRandomInput) {
  // A writable array, since mkdtemp replaces the X characters in place.
  char folder[] = "/tmp/movra-fft-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string in = std::string(folder) + "/in", fwd = std::string(folder) + "/fwd",
                    inv = std::string(folder) + "/inv";
  std::mt19937_64 random(17);
  std::normal_distribution<double> value(0.0, 1.0);
  for (uint64_t order : {1u, 2u, 3u, 4u, 7u, 10u, 13u}) {
    LFFTPlan plan;
    ASSERT_TRUE(plan.Init(order));
    std::vector<double> re(plan.size), im(plan.size);
    for (uint64_t i = 0; i < plan.size; ++i) {
      re[i] = value(random);
      im[i] = value(random);
    }
    WriteComplex(in, re, im);
    // Both directions start from their own copy of the input, because a transform overwrites its
    // arrays and re and im are needed again below.
    std::vector<double> fr = re, fi = im, ir = re, ii = im;
    plan.Forward(fr.data(), fi.data());
    plan.Inverse(ir.data(), ii.data());
    WriteComplex(fwd, fr, fi);
    WriteComplex(inv, ir, ii);
    const std::string command = "/usr/bin/python3 testdata/fft_check.py " + in + " " + fwd + " " + inv;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    const bool got = fgets(line, sizeof(line), pipe) != nullptr;
    // pclose waits for the script and returns its exit status, so a script that stops with an
    // error fails here, before its output is judged.
    ASSERT_EQ(pclose(pipe), 0);
    ASSERT_TRUE(got);
    double forwardError = 1, inverseError = 1;
    ASSERT_EQ(sscanf(line, "forward %lf inverse %lf", &forwardError, &inverseError), 2) << line;
    EXPECT_LT(forwardError, 1e-13) << "order " << order;
    EXPECT_LT(inverseError, 1e-13) << "order " << order;

    // Forward then inverse gives N times the input.
    plan.Inverse(fr.data(), fi.data());
    // The inverse does not scale, so each value comes back multiplied by N and is divided by it
    // before the comparison.
    for (uint64_t i = 0; i < plan.size; ++i) {
      ASSERT_NEAR(fr[i] / plan.size, re[i], 1e-12);
      ASSERT_NEAR(fi[i] / plan.size, im[i], 1e-12);
    }
  }
  // Every order reused the same three files, so one removal is enough; rmdir comes last because it
  // needs an empty folder.
  unlink(in.c_str());
  unlink(fwd.c_str());
  unlink(inv.c_str());
  rmdir(folder);
}

TEST(FFT, VectorButterfliesMatchReference) {
  if (!LFFTCPUHasAVX2()) GTEST_SKIP() << "no AVX2";
  std::mt19937_64 random(23);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  // Orders 1 and 2 have no pass with four butterflies per group, so they run only the scalar loop
  // of the AVX2 function; order 3 is the first to use the registers.
  for (uint64_t order : {1u, 2u, 3u, 4u, 5u, 9u, 12u}) {
    LFFTPlan plan;
    ASSERT_TRUE(plan.Init(order));
    for (int sign : {-1, 1}) {
      std::vector<double> ar(plan.size), ai(plan.size);
      for (uint64_t i = 0; i < plan.size; ++i) {
        ar[i] = value(random);
        ai[i] = value(random);
      }
      std::vector<double> br = ar, bi = ai;
      // The passes are called directly, without the bit-reversal step. The outputs are therefore
      // not a proper transform, but both loops get the same input, which is all the comparison
      // needs.
      LFFTButterflies_C(plan, ar.data(), ai.data(), sign);
      LFFTButterflies_AVX2(plan, br.data(), bi.data(), sign);
      // Equality is exact, with no tolerance: the choice of loop must not change a single result.
      EXPECT_EQ(ar, br) << order;
      EXPECT_EQ(ai, bi) << order;
    }
  }
  // And through the transform with the choice switched.
  LFFTPlan plan;
  ASSERT_TRUE(plan.Init(8));
  std::vector<double> r(256), i(256);
  for (size_t k = 0; k < 256; ++k) r[k] = value(random), i[k] = value(random);
  std::vector<double> r2 = r, i2 = i;
  LFFTSetVectorRowsEnabled(false);
  plan.Forward(r.data(), i.data());
  // The switch is shared by the whole process, so it is turned back on here both for the second
  // run and for later tests.
  LFFTSetVectorRowsEnabled(true);
  plan.Forward(r2.data(), i2.data());
  EXPECT_EQ(r, r2);
  EXPECT_EQ(i, i2);
}

}  // namespace
