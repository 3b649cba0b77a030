// Radix-2 FFT: the plan's bit-reversal, cosine and sine tables, and an
// in-place complex transform over them.
#pragma once

#include <cstdint>

class LFFTPlan {
public:
  LFFTPlan() = default;
  ~LFFTPlan();
  LFFTPlan(const LFFTPlan&) = delete;
  LFFTPlan& operator=(const LFFTPlan&) = delete;

  // Fills the plan for N = 2^order (order 1 .. 30): bitReverse[i] is i with
  // its order low bits reversed, cosine[j] = cos(2 pi j / N), sine[j] =
  // sin(2 pi j / N); every table starts on a 16-byte boundary. False (and
  // not valid) for another order or without memory.
  bool Init(uint64_t order);
  // Order non-zero and the bit-reversal table present.
  bool IsValid() const { return order != 0 && bitReverse != nullptr; }
  void Free();

  // In place over N complex values (re, im separate):
  // X[k] = sum x[n] exp(-2 pi i k n / N); the inverse uses exp(+...) and
  // does not divide by N.
  void Forward(double* re, double* im) const;
  void Inverse(double* re, double* im) const;

  uint64_t order = 0;
  uint64_t size = 0;
  int64_t* bitReverse = nullptr;
  double* cosine = nullptr;
  double* sine = nullptr;

private:
  void* m_bitReverseBlock = nullptr;
  void* m_cosineBlock = nullptr;
  void* m_sineBlock = nullptr;
};

// The butterfly passes (after the bit-reversal permutation): sign -1 for the
// forward transform, +1 for the inverse. The reference and the AVX2 form
// (two butterflies per register) give the same results.
void LFFTButterflies_C(const LFFTPlan& plan, double* re, double* im, int sign);
void LFFTButterflies_AVX2(const LFFTPlan& plan, double* re, double* im, int sign);
bool LFFTCPUHasAVX2();
// False makes the transform use the reference passes (tests).
void LFFTSetVectorRowsEnabled(bool enabled);
