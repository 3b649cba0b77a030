/*
 * Supplies the numeric kernels of the filter bank: the inverse transform with its overlap and the
 * 32-band synthesis, in plain C++, plus the choice between them and an AVX2 set. The cosine and
 * window tables are built once, on first request, and then only read. A processor check sets the
 * highest level, which a caller may lower, and the kernel getter resolves the level on first use.
 */
#include "codecs/audio/mp3_kernels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "core/base/cpu_features.h"

namespace {

#include "codecs/audio/mp3_window.inc"

LMP3KernelTables* BuildTables() {
  auto* t = new LMP3KernelTables();
  for (int type = 0; type < 4; type++) {
    double window[36];
    for (int i = 0; i < 36; i++) {
      const double longWindow = std::sin(M_PI / 36 * (i + 0.5));
      double w = longWindow;
      // Type 1 holds 1.0 for i 18 to 23, falls along a short sine for 24 to 29 and is zero from
      // 30; type 3 mirrors it. Type 2 keeps the plain sine of type 0.
      if (type == 1) w = i < 18 ? longWindow : i < 24 ? 1.0 : i < 30 ? std::sin(M_PI / 12 * (i - 18 + 0.5)) : 0.0;
      if (type == 3) w = i < 6 ? 0.0 : i < 12 ? std::sin(M_PI / 12 * (i - 6 + 0.5)) : i < 18 ? 1.0 : longWindow;
      window[i] = w;
    }
    for (int k = 0; k < 18; k++)
      for (int i = 0; i < 36; i++)
        t->imdct[type][k * 36 + i] = float(window[i] * std::cos(M_PI / 72 * (2 * i + 19) * (2 * k + 1)));
  }
  for (int k = 0; k < 32; k++)
    for (int j = 0; j < 32; j++) {
      // Only 32 of the 64 outputs are independent: 0 to 15 and 33 to 48. Column 16 stands for
      // output 33.
      const int i = j < 16 ? j : j + 17;
      t->matrix[k * 32 + j] = float(std::cos((16 + i) * (2 * k + 1) * M_PI / 64) * 524288.0);
    }
  for (int i = 0; i < 512; i++) t->window[i] = float(LMP3SynthesisWindow(i));
  return t;
}

// -2: not yet detected.
std::atomic<int> g_level{-2};

int DetectLevel() {
  return LCPUHasFeature(kLCPUFeatureAVX2) && LCPUHasFeature(kLCPUFeatureFMA) ? kLMP3SIMDAVX2 : kLMP3SIMDNone;
}

constexpr float kIntMax = 2147483520.0f;  // the largest float below 2^31

}  // namespace

const LMP3KernelTables& LMP3GetKernelTables() {
  static const LMP3KernelTables* tables = BuildTables();
  return *tables;
}

void LMP3IMDCT36_C(const float* in, const float* table, float* overlap, float* out) {
  float x[36] = {};
  for (int k = 0; k < 18; k++) {
    const float v = in[k];
    const float* row = table + k * 36;
    for (int i = 0; i < 36; i++) x[i] += v * row[i];
  }
  for (int i = 0; i < 18; i++) {
    out[i] = x[i] + overlap[i];
    overlap[i] = x[18 + i];
  }
}

// Rebuilds 64 values from 32 by cosine symmetry: distinct[1] gives v[1] and, negated, v[31], while
// v[63] copies v[33]. The arrays must not overlap.
void LMP3ExpandMatrixProduct(const float* distinct, float* v) {
  for (int i = 0; i < 16; i++) {
    v[i] = distinct[i];
    v[32 - i] = -distinct[i];
    v[33 + i] = distinct[16 + i];
  }
  v[16] = 0.0f;
  for (int i = 49; i < 64; i++) v[i] = v[96 - i];
}

void LMP3Synthesis_C(float* history, int w, const float* subbands, int32_t* out, int stride) {
  const LMP3KernelTables& t = LMP3GetKernelTables();
  // Needs 1024 floats from w on, with older blocks of 64 at higher positions, so w must drop by 64
  // between calls.
  float* v = history + w;
  float sum[32] = {};
  for (int k = 0; k < 32; k++) {
    const float s = subbands[k];
    const float* row = t.matrix + k * 32;
    for (int j = 0; j < 32; j++) sum[j] += s * row[j];
  }
  LMP3ExpandMatrixProduct(sum, v);
  float acc[32] = {};
  for (int i = 0; i < 8; i++) {
    const float* d = t.window + 64 * i;
    const float* a = v + 128 * i;
    const float* b = v + 128 * i + 96;
    for (int j = 0; j < 32; j++) acc[j] += d[j] * a[j] + d[32 + j] * b[j];
  }
  // Clamping comes first because converting a float beyond the int32_t range is undefined.
  for (int j = 0; j < 32; j++) out[j * stride] = int32_t(std::clamp(acc[j], -kIntMax, kIntMax));
}

namespace {
const LMP3Kernels kLMP3KernelsC = {"C", LMP3IMDCT36_C, LMP3Synthesis_C};
}

int LMP3GetSupportedSIMDLevel() {
  static const int level = DetectLevel();
  return level;
}

const LMP3Kernels& LMP3GetKernelsOfLevel(int level) {
  return level == kLMP3SIMDAVX2 ? kLMP3KernelsAVX2 : kLMP3KernelsC;
}

void LMP3SetSIMDLevel(int level) {
  const int supported = LMP3GetSupportedSIMDLevel();
  if (level < 0 || level > supported) level = supported;
  g_level.store(level, std::memory_order_relaxed);
}

const LMP3Kernels& LMP3GetKernels() {
  int level = g_level.load(std::memory_order_relaxed);
  if (level == -2) {
    level = LMP3GetSupportedSIMDLevel();
    g_level.store(level, std::memory_order_relaxed);
  }
  return LMP3GetKernelsOfLevel(level);
}
