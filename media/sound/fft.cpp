/*
 * Builds the tables of a transform once per plan and then runs in-place transforms over them. A
 * transform first puts the values in bit-reversed order, then runs passes that join pairs of
 * half-size results into results of twice the size, using either the plain or the AVX2 loop.
 * Transforms only read the plan, while Init and Free replace its tables, so these must not overlap
 * with a transform on the same plan.
 */
#include "media/sound/fft.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "core/base/cpu_features.h"

namespace {

// Relaxed order is enough: the flag only picks between two loops with equal results and guards no
// other data.
std::atomic<bool> g_vectorRows{true};

// An allocation of count elements whose start is moved up to a 16-byte
// boundary; the block itself is kept for freeing.
template <typename T>
T* AlignedTable(uint64_t count, void** block) {
  *block = malloc(count * sizeof(T) + 16);
  if (!*block) return nullptr;
  const uintptr_t p = reinterpret_cast<uintptr_t>(*block);
  // The 16 spare bytes cover the shift of at most 15: an address ending in hex 8 moves up by 8.
  return reinterpret_cast<T*>((p + 15) & ~static_cast<uintptr_t>(15));
}

void Permute(const LFFTPlan& plan, double* re, double* im) {
  for (uint64_t i = 0; i < plan.size; ++i) {
    const uint64_t j = static_cast<uint64_t>(plan.bitReverse[i]);
    // Reversal is its own inverse, so each pair turns up twice; swapping only when j > i keeps the
    // second visit from undoing the first. For N = 8 the swaps are 1 with 4 and 3 with 6.
    if (j > i) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
}

void Transform(const LFFTPlan& plan, double* re, double* im, int sign) {
  if (!plan.IsValid() || !re || !im) return;
  Permute(plan, re, im);
  if (g_vectorRows.load(std::memory_order_relaxed) && LFFTCPUHasAVX2())
    LFFTButterflies_AVX2(plan, re, im, sign);
  else
    LFFTButterflies_C(plan, re, im, sign);
}

}  // namespace

LFFTPlan::~LFFTPlan() { Free(); }

void LFFTPlan::Free() {
  // The blocks are freed, not the table pointers, which may point past a block's start. Freeing
  // null does nothing, so this also works on an empty plan.
  free(m_bitReverseBlock);
  free(m_cosineBlock);
  free(m_sineBlock);
  m_bitReverseBlock = m_cosineBlock = m_sineBlock = nullptr;
  bitReverse = nullptr;
  cosine = sine = nullptr;
  order = size = 0;
}

bool LFFTPlan::Init(uint64_t n) {
  // The old tables go first, so a failed Init leaves an empty plan rather than the previous one.
  Free();
  if (n < 1 || n > 30) return false;
  const uint64_t count = uint64_t{1} << n;
  int64_t* reverse = AlignedTable<int64_t>(count, &m_bitReverseBlock);
  double* c = AlignedTable<double>(count, &m_cosineBlock);
  double* s = AlignedTable<double>(count, &m_sineBlock);
  if (!reverse || !c || !s) {
    Free();
    return false;
  }
  for (uint64_t i = 0; i < count; ++i) {
    // For n = 3, i = 6 (binary 110) gives r = 3 (binary 011).
    uint64_t r = 0;
    for (uint64_t b = 0; b < n; ++b)
      if (i & (uint64_t{1} << b)) r |= uint64_t{1} << (n - 1 - b);
    reverse[i] = static_cast<int64_t>(r);
    const double angle = 2.0 * M_PI * static_cast<double>(i) / static_cast<double>(count);
    c[i] = std::cos(angle);
    s[i] = std::sin(angle);
  }
  order = n;
  size = count;
  bitReverse = reverse;
  cosine = c;
  sine = s;
  return true;
}

void LFFTPlan::Forward(double* re, double* im) const { Transform(*this, re, im, -1); }
void LFFTPlan::Inverse(double* re, double* im) const { Transform(*this, re, im, +1); }

void LFFTButterflies_C(const LFFTPlan& plan, double* re, double* im, int sign) {
  const uint64_t N = plan.size;
  for (uint64_t half = 1; half < N; half <<= 1) {
    // For N = 8 the passes have half = 1, 2, 4 and stride = 4, 2, 1; k * stride stays below N / 2.
    const uint64_t stride = N / (half << 1);  // twiddle index step
    for (uint64_t start = 0; start < N; start += half << 1) {
      for (uint64_t k = 0; k < half; ++k) {
        const double wr = plan.cosine[k * stride];
        const double wi = sign * plan.sine[k * stride];
        const uint64_t a = start + k;
        const uint64_t b = a + half;
        // Both products are taken before any write, since re[b] and im[b] are overwritten next; b
        // is written before a because it needs the old value at a.
        const double tr = re[b] * wr - im[b] * wi;
        const double ti = re[b] * wi + im[b] * wr;
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] = re[a] + tr;
        im[a] = im[a] + ti;
      }
    }
  }
}

bool LFFTCPUHasAVX2() { return LCPUHasFeature(kLCPUFeatureAVX2); }

// Applies to the transforms of every plan in the process, not to one plan.
void LFFTSetVectorRowsEnabled(bool enabled) { g_vectorRows.store(enabled, std::memory_order_relaxed); }
