// Hot loops of the Layer III decoder: the 36-point inverse MDCT with its
// window and overlap, and the polyphase synthesis filter bank. A plain
// reference and an AVX2 version chosen at run time; both follow the same
// sums, so they agree to float rounding.
#pragma once

#include <cstdint>

// The tables the kernels read, built once (LMP3GetKernelTables).
struct alignas(32) LMP3KernelTables {
  // Windowed inverse MDCT per long block type (0 normal, 1 start, 2 unused,
  // 3 stop): entry [type][k * 36 + i] = window[i] x cos(pi/72 (2i+19)(2k+1)).
  float imdct[4][18 * 36];
  // The 32 distinct rows of the synthesis matrix, transposed:
  // [k * 32 + j] = cos((16+i)(2k+1) pi/64) x 2^19 with i = j for j < 16 and
  // i = j + 17 above. The other rows follow: row 16 is zero, row i of 17-32
  // is minus row 32 - i, row i of 49-63 equals row 96 - i.
  float matrix[32 * 32];
  // Window D of the synthesis in the order the output loop reads it:
  // [i * 64 + j] = D[64i + j] and [i * 64 + 32 + j] = D[64i + 32 + j] for
  // i < 8 (the plain table).
  float window[512];
};
const LMP3KernelTables& LMP3GetKernelTables();

// in: 18 spectral lines of one subband; overlap: 18 floats, added to the
// first half and replaced by the second; out: 18 time samples.
using LMP3IMDCT36Fn = void (*)(const float* in, const float* table, float* overlap, float* out);
// history: 2048 floats of one channel with the newest 64 values written at
// write index w by this call from the 32 subband samples; writes 32 samples
// to out with the stride given (channels). Values are clamped to the int32
// range before truncation toward zero.
using LMP3SynthesisFn = void (*)(float* history, int w, const float* subbands, int32_t* out, int stride);

struct LMP3Kernels {
  const char* name;
  LMP3IMDCT36Fn imdct36;
  LMP3SynthesisFn synthesis;
};

enum LMP3SIMDLevel : int { kLMP3SIMDNone = 0, kLMP3SIMDAVX2 = 1 };

const LMP3Kernels& LMP3GetKernelsOfLevel(int level);
// The best level the processor has, or the one set by LMP3SetSIMDLevel.
const LMP3Kernels& LMP3GetKernels();
int LMP3GetSupportedSIMDLevel();
void LMP3SetSIMDLevel(int level);  // -1 restores the best level

// The references.
void LMP3IMDCT36_C(const float* in, const float* table, float* overlap, float* out);
void LMP3Synthesis_C(float* history, int w, const float* subbands, int32_t* out, int stride);
extern const LMP3Kernels kLMP3KernelsAVX2;
// Writes the 64 new history values from the 32 distinct sums.
void LMP3ExpandMatrixProduct(const float* distinct, float* v);
