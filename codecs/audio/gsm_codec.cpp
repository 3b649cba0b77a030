/*
 * Turns 160 float samples into the coded fields of one frame and back, and packs those fields into
 * bytes. Encode conditions the samples, derives and quantises eight reflection coefficients,
 * filters the frame with them, then codes four 40-sample sub-blocks as a lag, a gain and 13
 * pulses. Decode rebuilds the sub-blocks first and runs the inverse filter last. Both directions
 * share DecodeLARs, InterpolatedReflection and DecodePulses and keep state between frames, so
 * frames must be handled in order. The encoder predicts from its own decoded output, not from its
 * input.
 */
#include "codecs/audio/gsm_codec.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// 16-bit fixed-point operations of the codec: saturating, Q15 products.
int16_t Sat(int32_t v) { return int16_t(std::clamp<int32_t>(v, -32768, 32767)); }
int16_t Add(int16_t a, int16_t b) { return Sat(int32_t(a) + b); }
int16_t Sub(int16_t a, int16_t b) { return Sat(int32_t(a) - b); }
// Saturation matters for one pair only: -32768 times -32768 gives 32768, which becomes 32767.
int16_t Mult(int16_t a, int16_t b) { return Sat((int32_t(a) * b) >> 15); }
int16_t MultR(int16_t a, int16_t b) { return Sat((int32_t(a) * b + 16384) >> 15); }
int16_t Abs(int16_t a) { return a == -32768 ? 32767 : int16_t(a < 0 ? -a : a); }
int32_t LAdd(int32_t a, int32_t b) { return int32_t(std::clamp<int64_t>(int64_t(a) + b, INT32_MIN, INT32_MAX)); }
// Left shifts that normalise a 32-bit value (0 for 0).
int Norm(int32_t a) {
  if (a == 0) return 0;
  if (a < 0) {
    if (a <= -1073741824) return 0;
    a = ~a;
    // Here a was -1, whose complement 0 must not reach __builtin_clz, as that is undefined for 0.
    if (a == 0) return 31;
  }
  return __builtin_clz(uint32_t(a)) - 1;
}
// num / denum in Q15, for 0 <= num <= denum.
int16_t Div(int16_t num, int16_t denum) {
  if (num == 0) return 0;
  int32_t L_num = num, L_denum = denum;
  int16_t div = 0;
  // Long division, one quotient bit a round: 1 / 2 gives 16384. Equal operands set all 15 bits and
  // give 32767, the nearest value to 1.0.
  for (int k = 0; k < 15; k++) {
    div = int16_t(div << 1);
    L_num <<= 1;
    if (L_num >= L_denum) {
      L_num -= L_denum;
      div++;
    }
  }
  return div;
}

const int16_t kA[8] = {20480, 20480, 20480, 20480, 13964, 15360, 8534, 9036};
const int16_t kB[8] = {0, 0, 2048, -2560, 94, -1792, -341, -1144};
// Smallest and largest quantised values. Their distance fills the field widths in kLARBits
// exactly: 31 - (-32) = 63 for 6 bits, 3 - (-4) = 7 for 3 bits.
const int16_t kMIC[8] = {-32, -32, -16, -16, -8, -8, -4, -4};
const int16_t kMAC[8] = {31, 31, 15, 15, 7, 7, 3, 3};
// Reciprocals of kA: each product with the entry of kA is close to 2^28, so the two tables must
// change together.
const int16_t kINVA[8] = {13107, 13107, 13107, 13107, 19223, 17476, 31454, 29708};
const int16_t kQLB[4] = {3277, 11469, 21299, 32767};
const int16_t kDLB[4] = {6554, 16384, 26214, 32767};
const int16_t kH[11] = {-134, -374, 0, 2054, 5741, 8192, 5741, 2054, 0, -374, -134};
// Likewise paired with kNRFAC: the products are close to 2^29, so the encoder's scaling of a pulse
// is undone by DecodePulses.
const int16_t kNRFAC[8] = {29128, 26215, 23832, 21846, 20165, 18725, 17476, 16384};
const int16_t kFAC[8] = {18431, 20479, 22527, 24575, 26623, 28671, 30719, 32767};
const int kLARBits[8] = {6, 6, 5, 5, 4, 4, 3, 3};

// Coded log-area ratios back to LAR''.
void DecodeLARs(const uint8_t* LARc, int16_t* LARpp) {
  for (int i = 0; i < 8; i++) {
    // Undoes the quantiser in Encode. For i = 0, code 63 is 31, shifted to 31744; times 13107 in
    // Q15 that is 12697, doubled 25394. Encode maps 25394 back to 31.
    int16_t temp1 = int16_t((int16_t(LARc[i]) + kMIC[i]) << 10);
    temp1 = Sub(temp1, int16_t(kB[i] * 2));
    temp1 = MultR(kINVA[i], temp1);
    LARpp[i] = Add(temp1, temp1);
  }
}

// The reflection coefficients of the interpolated LARs for samples
// [start, end) of the frame.
void InterpolatedReflection(const int16_t* previous, const int16_t* current, int part, int16_t* rp) {
  for (int i = 0; i < 8; i++) {
    int16_t lar;
    // The weights of previous and current go 3/4 and 1/4, 1/2 and 1/2, 1/4 and 3/4, then current
    // alone, which avoids a jump at the frame border. Shifting before adding keeps the sums from
    // saturating.
    switch (part) {
      case 0: lar = Add(Add(int16_t(previous[i] >> 2), int16_t(current[i] >> 2)), int16_t(previous[i] >> 1)); break;
      case 1: lar = Add(int16_t(previous[i] >> 1), int16_t(current[i] >> 1)); break;
      case 2: lar = Add(Add(int16_t(previous[i] >> 2), int16_t(current[i] >> 2)), int16_t(current[i] >> 1)); break;
      default: lar = current[i]; break;
    }
    // Inverse of the three-piece curve in Encode, worked on the magnitude so that it is symmetric:
    // 12000 becomes 23059, and Encode takes 23059 - 11059 = 12000.
    int16_t temp = Abs(lar);
    if (temp < 11059)
      temp = int16_t(temp << 1);
    else if (temp < 20070)
      temp = int16_t(temp + 11059);
    else
      temp = Add(int16_t(temp >> 2), 26112);
    rp[i] = lar < 0 ? int16_t(-temp) : temp;
  }
}

const int kPartStart[5] = {0, 13, 27, 40, 160};

// Exponent and mantissa of a coded block amplitude.
void ExpMant(int xmaxc, int* exp, int* mant) {
  // Yields exp from -4 to 6 and mant from 0 to 7. Small codes are normalised by shifting in ones:
  // 1 goes 3, 7, 15 and ends as exp -3, mant 7. Code 63 gives exp 6, mant 7.
  int e = xmaxc > 15 ? (xmaxc >> 3) - 1 : 0;
  int m = xmaxc - (e << 3);
  if (m == 0) {
    e = -4;
    m = 7;
  } else {
    while (m <= 7) {
      m = m << 1 | 1;
      e--;
    }
    m -= 8;
  }
  *exp = e;
  *mant = m;
}

// The 13 pulses of a sub-block placed on its grid (40 values).
void DecodePulses(int xmaxc, int Mc, const uint8_t* xMc, int16_t* ep) {
  int exp, mant;
  ExpMant(xmaxc, &exp, &mant);
  const int16_t temp1 = kFAC[mant];
  // Since exp is at most 6 for a 6-bit code, this shift is never negative; temp3 is half of its
  // step, for rounding.
  const int temp2 = 6 - exp;
  const int16_t temp3 = int16_t(temp2 > 0 ? 1 << (temp2 - 1) : 0);
  std::fill(ep, ep + 40, int16_t(0));
  for (int i = 0; i < 13; i++) {
    // Codes 0 to 7 become the odd levels -7 to 7, times 4096.
    int16_t temp = int16_t(((int(xMc[i]) << 1) - 7) << 12);
    temp = MultR(temp1, temp);
    temp = Add(temp, temp3);
    ep[Mc + 3 * i] = int16_t(temp >> temp2);
  }
}

}  // namespace

// Puts the encoder in the state of a fresh stream. Its history in m_dp mirrors the decoder's
// m_drp, so a decoder following the new stream needs its own Reset at the same point.
void LGSMEncoder::Reset() {
  m_z1 = 0;
  m_z2 = 0;
  m_mp = 0;
  memset(m_LARpp, 0, sizeof m_LARpp);
  m_current = 0;
  memset(m_u, 0, sizeof m_u);
  memset(m_dp, 0, sizeof m_dp);
}

void LGSMEncoder::Encode(const float* in, LGSMFrame* frame) {
  int16_t s[160];
  // Downscaling to 13 bits, offset compensation and pre-emphasis.
  for (int k = 0; k < 160; k++) {
    // NaN becomes silence, and the clamp comes before the cast because converting an out-of-range
    // double to an integer is undefined.
    const double x = std::isnan(in[k]) ? 0.0 : std::clamp(std::round(double(in[k]) * 32768.0), -32768.0, 32767.0);
    const int16_t so = int16_t((int16_t(x) >> 3) << 2);
    const int16_t s1 = int16_t(so - m_z1);
    m_z1 = so;
    int32_t L_s2 = int32_t(s1) << 15;
    // m_z2 is too wide for one 32-bit product, so it is split into a high part and 15 low bits.
    // Together the lines compute m_z2 * 32735 / 32768 plus the new difference, a high-pass that
    // removes a constant offset.
    const int16_t msp = int16_t(m_z2 >> 15);
    const int16_t lsp = int16_t(m_z2 - (int32_t(msp) << 15));
    L_s2 += MultR(lsp, 32735);
    m_z2 = LAdd(int32_t(msp) * 32735, L_s2);
    const int16_t sof = int16_t(LAdd(m_z2, 16384) >> 15);
    s[k] = Add(sof, MultR(m_mp, -28180));
    m_mp = sof;
  }

  // Autocorrelation with scaling.
  int16_t smax = 0;
  for (int k = 0; k < 160; k++) smax = std::max(smax, Abs(s[k]));
  // Scales the peak down to at most 2048, so that the largest sum, 160 * 2 * 2048^2 = 1342177280,
  // fits 32 bits. A peak of 32767 gives scalauto 4, a division by 16; peaks below 2048 give 0 or
  // less and stay as they are.
  const int scalauto = smax == 0 ? 0 : 4 - Norm(int32_t(smax) << 16);
  int16_t sc[160];
  for (int k = 0; k < 160; k++) sc[k] = scalauto > 0 ? MultR(s[k], int16_t(16384 >> (scalauto - 1))) : s[k];
  int32_t L_ACF[9];
  for (int k = 0; k <= 8; k++) {
    int64_t sum = 0;
    for (int i = k; i < 160; i++) sum += 2 * int64_t(sc[i]) * sc[i - k];
    L_ACF[k] = int32_t(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
  }
  // The filtering goes on with the scaled samples brought back, as the
  // standard's arithmetic does (their low bits are gone).
  if (scalauto > 0)
    for (int k = 0; k < 160; k++) s[k] = int16_t(sc[k] << scalauto);

  // Reflection coefficients (Schur recursion).
  int16_t r[9] = {};
  // A silent block leaves all coefficients at 0.
  if (L_ACF[0] != 0) {
    const int temp = Norm(L_ACF[0]);
    int16_t ACF[9], P[9], K[9];
    // One shift serves all lags: none exceeds lag 0 in magnitude, so normalising by lag 0 cannot
    // overflow the others.
    for (int k = 0; k <= 8; k++) ACF[k] = int16_t((L_ACF[k] << temp) >> 16);
    for (int i = 1; i <= 7; i++) K[i] = ACF[i];
    for (int i = 0; i <= 8; i++) P[i] = ACF[i];
    for (int n = 1; n <= 8; n++) {
      const int16_t a = Abs(P[1]);
      // Div needs its numerator not above its denominator. Stopping here leaves the remaining
      // coefficients at 0.
      if (P[0] < a) break;
      r[n] = Div(a, P[0]);
      if (P[1] > 0) r[n] = int16_t(-r[n]);
      if (n == 8) break;
      P[0] = Add(P[0], MultR(P[1], r[n]));
      for (int m = 1; m <= 8 - n; m++) {
        // The new P[m] must be computed before K[m] changes, and m must ascend, because both
        // updates read the old P[m + 1].
        const int16_t p = Add(P[m + 1], MultR(K[m], r[n]));
        K[m] = Add(K[m], MultR(P[m + 1], r[n]));
        P[m] = p;
      }
    }
  }
  // Log-area ratios, quantised and coded.
  for (int i = 0; i < 8; i++) {
    int16_t temp = Abs(r[i + 1]);
    if (temp < 22118)
      temp = int16_t(temp >> 1);
    else if (temp < 31130)
      temp = int16_t(temp - 11059);
    else
      temp = int16_t((temp - 26112) << 2);
    const int16_t lar = r[i + 1] < 0 ? int16_t(-temp) : temp;
    // 256 is half of the step removed by the shift by 9, so this rounds; subtracting the minimum
    // then makes the code non-negative.
    int16_t v = Add(Add(Mult(kA[i], lar), kB[i]), 256);
    v = int16_t(std::clamp<int>(v >> 9, kMIC[i], kMAC[i]));
    frame->LARc[i] = uint8_t(v - kMIC[i]);
  }

  // Short-term analysis filtering with the interpolated coefficients.
  const int16_t* previous = m_LARpp[m_current];
  m_current ^= 1;
  int16_t* current = m_LARpp[m_current];
  DecodeLARs(frame->LARc, current);
  int16_t d[160];
  for (int part = 0; part < 4; part++) {
    int16_t rp[8];
    InterpolatedReflection(previous, current, part, rp);
    for (int k = kPartStart[part]; k < kPartStart[part + 1]; k++) {
      int16_t di = s[k], sav = di;
      for (int i = 0; i < 8; i++) {
        // Lattice stage: ui is the delayed value from the previous sample and must be read before
        // sav replaces it. m_u carries over parts and frames.
        const int16_t ui = m_u[i];
        m_u[i] = sav;
        sav = Add(ui, MultR(rp[i], di));
        di = Add(di, MultR(rp[i], ui));
      }
      d[k] = di;
    }
  }

  for (int sub = 0; sub < 4; sub++) {
    const int16_t* dk = d + 40 * sub;
    // Long-term predictor: lag and gain.
    int16_t dmax = 0;
    for (int k = 0; k < 40; k++) dmax = std::max(dmax, Abs(dk[k]));
    int scal = 0;
    if (dmax != 0) {
      const int temp = Norm(int32_t(dmax) << 16);
      // Brings the magnitudes in wt down to at most 512: a peak of 32767 is shifted by 6, while
      // one of 511 stays.
      scal = temp > 6 ? 0 : 6 - temp;
    }
    int16_t wt[40];
    for (int k = 0; k < 40; k++) wt[k] = int16_t(dk[k] >> scal);
    int Nc = 40;
    int64_t L_max = 0;
    // Lags start at 40, the sub-block length, so the index stays within 0 to 119 and only finished
    // history is read. The strict comparison keeps the shortest of equal lags, and 40 remains if
    // no correlation is positive.
    for (int lambda = 40; lambda <= 120; lambda++) {
      int64_t sum = 0;
      for (int k = 0; k < 40; k++) sum += int64_t(wt[k]) * m_dp[120 + k - lambda];
      if (sum > L_max) {
        L_max = sum;
        Nc = lambda;
      }
    }
    // Puts both sums on one scale: L_power drops 3 bits from each factor, 6 in all, and wt has
    // already lost scal of them.
    L_max = (L_max << 1) >> (6 - scal);
    int64_t L_power = 0;
    for (int k = 0; k < 40; k++) {
      const int32_t v = m_dp[120 + k - Nc] >> 3;
      L_power += 2 * int64_t(v) * v;
    }
    int bc = 0;
    if (L_max <= 0) {
      bc = 0;
    } else if (L_max >= L_power) {
      bc = 3;
    } else {
      const int32_t power = int32_t(std::min<int64_t>(L_power, INT32_MAX));
      const int temp = Norm(power);
      // R and S share one shift, so their ratio is kept. With R = 6000 and S = 20000 the first
      // threshold is 4000 and the second 10000, so bc = 1, a gain of 11469 / 32768 or about 0.35.
      // Passing no threshold leaves bc at 3.
      const int16_t R = int16_t((int32_t(L_max) << temp) >> 16);
      const int16_t S = int16_t((power << temp) >> 16);
      for (bc = 0; bc <= 2; bc++)
        if (R <= Mult(S, kDLB[bc])) break;
    }
    frame->Nc[sub] = uint8_t(Nc);
    frame->bc[sub] = uint8_t(bc);

    // Long-term analysis filtering and the weighting filter.
    int16_t dpp[40], e[50] = {};
    for (int k = 0; k < 40; k++) {
      dpp[k] = MultR(kQLB[bc], m_dp[120 + k - Nc]);
      e[5 + k] = Sub(dk[k], dpp[k]);
    }
    int16_t x[40];
    for (int k = 0; k < 40; k++) {
      int32_t L_result = 4096;
      // The middle tap, 8192, is 1.0 after the shift by 13; the starting 4096 rounds.
      for (int i = 0; i <= 10; i++) L_result += int32_t(e[k + i]) * kH[i];
      x[k] = Sat(L_result >> 13);
    }
    // Grid selection: the grid of the largest energy.
    int Mc = 0;
    // Starting below zero makes grid 0 win for a silent sub-block; equal energies also keep the
    // lower grid.
    int64_t EM = -1;
    for (int m = 0; m < 4; m++) {
      int64_t energy = 0;
      for (int i = 0; i < 13; i++) {
        const int32_t v = x[m + 3 * i] >> 2;
        energy += 2 * int64_t(v) * v;
      }
      if (energy > EM) {
        EM = energy;
        Mc = m;
      }
    }
    int16_t xM[13];
    int16_t xmax = 0;
    for (int i = 0; i < 13; i++) {
      xM[i] = x[Mc + 3 * i];
      xmax = std::max(xmax, Abs(xM[i]));
    }
    // APCM quantisation of the pulses.
    int exp = 0;
    int16_t temp = int16_t(xmax >> 9);
    bool itest = false;
    // Counts the significant bits of xmax >> 9, at most 6. A peak of 1000 gives exp 1 and xmaxc =
    // (1000 >> 6) + 8 = 23; the peak 32767 gives 15 + 48 = 63, the largest 6-bit code.
    for (int i = 0; i <= 5; i++) {
      itest = itest || temp <= 0;
      temp = int16_t(temp >> 1);
      if (!itest) exp++;
    }
    const int xmaxc = Add(int16_t(xmax >> (exp + 5)), int16_t(exp << 3));
    int mant;
    // Replaces exp by the decoder's reading of the code, which goes below 0 for small peaks.
    ExpMant(xmaxc, &exp, &mant);
    frame->Mc[sub] = uint8_t(Mc);
    frame->xmaxc[sub] = uint8_t(xmaxc);
    for (int i = 0; i < 13; i++) {
      // The shift fits 16 bits because exp comes from the same peak. Continuing with 1000 (exp 1,
      // mant 7): 32000, halved to 16000, shifted to 3, code 7; DecodePulses returns 896.
      int16_t v = int16_t(int32_t(xM[i]) << (6 - exp));
      v = Mult(v, kNRFAC[mant]);
      frame->xMc[sub][i] = uint8_t(std::clamp((v >> 12) + 4, 0, 7));
    }
    // The decoder's view of the residual, appended to the history.
    int16_t ep[40];
    DecodePulses(xmaxc, Mc, frame->xMc[sub], ep);
    memmove(m_dp, m_dp + 40, 80 * sizeof(int16_t));
    // Same sum as in Decode. dpp was taken from m_dp before the shift, so moving the history first
    // does no harm; 80 old values stay and 40 new ones follow.
    for (int k = 0; k < 40; k++) m_dp[80 + k] = Add(ep[k], dpp[k]);
  }
}

void LGSMDecoder::Reset() {
  memset(m_LARpp, 0, sizeof m_LARpp);
  m_current = 0;
  memset(m_v, 0, sizeof m_v);
  memset(m_drp, 0, sizeof m_drp);
  m_nrp = 40;
  m_msr = 0;
}

void LGSMDecoder::Decode(const LGSMFrame& frame, float* out) {
  int16_t wt[160];
  for (int sub = 0; sub < 4; sub++) {
    int16_t erp[40];
    // The masks keep the table index, the shift and the grid offset in range whatever the frame
    // holds.
    DecodePulses(frame.xmaxc[sub] & 63, frame.Mc[sub] & 3, frame.xMc[sub], erp);
    // A lag outside 40 to 120 is replaced by the last valid one, or by 40 after Reset, so the
    // history index stays within bounds.
    const int Nr = frame.Nc[sub] >= 40 && frame.Nc[sub] <= 120 ? frame.Nc[sub] : m_nrp;
    m_nrp = int16_t(Nr);
    const int16_t brp = kQLB[frame.bc[sub] & 3];
    int16_t drp[40];
    for (int k = 0; k < 40; k++) {
      const int16_t past = k - Nr >= 0 ? drp[k - Nr] : m_drp[120 + k - Nr];
      drp[k] = Add(erp[k], MultR(brp, past));
    }
    memmove(m_drp, m_drp + 40, 80 * sizeof(int16_t));
    memcpy(m_drp + 80, drp, sizeof drp);
    memcpy(wt + 40 * sub, drp, sizeof drp);
  }
  const int16_t* previous = m_LARpp[m_current];
  m_current ^= 1;
  int16_t* current = m_LARpp[m_current];
  uint8_t LARc[8];
  // Cuts each code to its field width, so that it stays within the range the encoder can produce.
  for (int i = 0; i < 8; i++) LARc[i] = uint8_t(frame.LARc[i] & ((1 << kLARBits[i]) - 1));
  DecodeLARs(LARc, current);
  for (int part = 0; part < 4; part++) {
    int16_t rrp[8];
    InterpolatedReflection(previous, current, part, rrp);
    for (int k = kPartStart[part]; k < kPartStart[part + 1]; k++) {
      int16_t sri = wt[k];
      // Runs the encoder's lattice backwards, from the last stage to the first. The descending
      // order lets m_v[i + 1] be overwritten after its old value has been used.
      for (int i = 7; i >= 0; i--) {
        sri = Sub(sri, MultR(rrp[i], m_v[i]));
        m_v[i + 1] = Add(m_v[i], MultR(rrp[i], sri));
      }
      m_v[0] = sri;
      // De-emphasis, back to 16 bits.
      m_msr = Add(sri, MultR(m_msr, 28180));
      // Doubling undoes the halving in Encode, and clearing three bits leaves a 13-bit result, so
      // the largest output is 32760 / 32768.
      out[k] = float(int16_t(Add(m_msr, m_msr) & ~7)) / 32768.0f;
    }
  }
}

namespace {

// The 76 fields of a frame in their order, with their widths.
template <typename Visit>
void ForEachField(LGSMFrame& frame, Visit visit) {
  // Widths add up to 36 bits for the ratios and 56 for each sub-block, 260 in all. The pack and
  // unpack functions all rely on this one order.
  for (int i = 0; i < 8; i++) visit(frame.LARc[i], kLARBits[i]);
  for (int sub = 0; sub < 4; sub++) {
    visit(frame.Nc[sub], 7);
    visit(frame.bc[sub], 2);
    visit(frame.Mc[sub], 2);
    visit(frame.xmaxc[sub], 6);
    for (int i = 0; i < 13; i++) visit(frame.xMc[sub][i], 3);
  }
}

}  // namespace

// Writes the highest bit of each field first. The 4 leading bits and 260 field bits fill the 33
// bytes exactly.
void LGSMPackFrame(const LGSMFrame& frame, uint8_t out[33]) {
  memset(out, 0, 33);
  int bit = 0;
  auto put = [&](uint32_t v, int n) {
    for (int b = n - 1; b >= 0; b--, bit++)
      if ((v >> b) & 1) out[bit >> 3] |= uint8_t(0x80 >> (bit & 7));
  };
  put(0xD, 4);
  // ForEachField takes a mutable frame, hence the copy.
  LGSMFrame copy = frame;
  ForEachField(copy, [&](uint8_t& field, int n) { put(field, n); });
}

void LGSMUnpackFrame(const uint8_t in[33], LGSMFrame* frame) {
  // Starts after the four bits that LGSMPackFrame puts in front.
  int bit = 4;
  ForEachField(*frame, [&](uint8_t& field, int n) {
    uint32_t v = 0;
    for (int b = 0; b < n; b++, bit++) v = v << 1 | ((in[bit >> 3] >> (7 - (bit & 7))) & 1);
    field = uint8_t(v);
  });
}

// Unlike LGSMPackFrame, fills bytes from the lowest bit and puts the lowest bit of a field first,
// with no leading bits. Two frames take 520 bits, exactly 65 bytes, so the second begins in the
// middle of byte 32.
void LGSMPackPair(const LGSMFrame& first, const LGSMFrame& second, uint8_t out[65]) {
  memset(out, 0, 65);
  int bit = 0;
  auto put = [&](uint8_t& field, int n) {
    for (int b = 0; b < n; b++, bit++)
      if ((field >> b) & 1) out[bit >> 3] |= uint8_t(1 << (bit & 7));
  };
  LGSMFrame a = first, b = second;
  ForEachField(a, put);
  ForEachField(b, put);
}

void LGSMUnpackPair(const uint8_t in[65], LGSMFrame* first, LGSMFrame* second) {
  // The bit position runs on from the first frame to the second, so the two calls must keep this
  // order.
  int bit = 0;
  auto get = [&](uint8_t& field, int n) {
    uint32_t v = 0;
    for (int b = 0; b < n; b++, bit++) v |= uint32_t((in[bit >> 3] >> (bit & 7)) & 1) << b;
    field = uint8_t(v);
  };
  ForEachField(*first, get);
  ForEachField(*second, get);
}
