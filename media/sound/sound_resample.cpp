/*
 * Converts a source's sample rate with rows of filter coefficients, one row for each fractional
 * position between two input frames. The design reduces the rate ratio to L output frames for M
 * input frames and fills the table. The source slides a window over a history of input: Read lets
 * the row function make frames until the input runs short, then Refill appends more. m_fill,
 * m_position and m_phase together say where the window stands. A failed design leaves phases and
 * step at 0, which the position and length methods test for.
 */
#include "media/sound/sound_resample.h"

#include <cmath>
#include <cstring>
#include <new>
#include <numeric>
#include <utility>

#include "media/sound/sound_rows.h"

namespace {
// The first seven terms of the series of the modified Bessel function I0.
double BesselI0(double x) {
  double sum = 0.0;
  double term = 1.0;  // (x/2)^(2k) / (k!)^2
  const double q = (x / 2.0) * (x / 2.0);
  for (int k = 0; k <= 6; ++k) {
    if (k > 0) term *= q / (static_cast<double>(k) * k);
    sum += term;
  }
  return sum;
}
}  // namespace

LSoundResampleFilter::~LSoundResampleFilter() { Clear(); }

void LSoundResampleFilter::Clear() {
  m_table.reset();
  m_phases = m_step = m_taps = m_rowStride = 0;
}

bool LSoundResampleFilter::FindPhases(int inputRate, int outputRate, bool approximatePhases, int* phases,
                                      int* step) {
  if (outputRate < 1) outputRate = 44100;
  if (inputRate < 1) return false;
  int64_t l = 1;
  int64_t m = 0;
  if (!approximatePhases) {
    // The least L with L/M = output/input in lowest terms.
    if (inputRate % outputRate != 0) l = outputRate / std::gcd(inputRate % outputRate, outputRate);
    // 48000 to 44100 leaves 3900, whose gcd with 44100 is 300, so L = 147 and M = 160. An input
    // rate that is a multiple of the output rate keeps L = 1.
    m = static_cast<int64_t>(inputRate) * l / outputRate;
    if (m == 0) m = 1;
  } else {
    const double e = static_cast<double>(inputRate) / outputRate;
    double best = e;
    bool found = false;
    // Caps the table at 255 rows. 44101 to 44100 would need 44100 rows to be exact; here i = 1 is
    // off by 0.000023, no later i improves on it, and L = M = 1 results.
    for (int i = 1; i <= 255; ++i) {
      const int64_t g = static_cast<int64_t>(e * i + 0.5);
      const double error = std::fabs(e - static_cast<double>(g) / i);
      if (error < best) {
        best = error;
        l = i;
        if (error < 1e-5) {
          m = g == 0 ? 1 : g;
          found = true;
          break;
        }
      }
    }
    if (!found) {
      m = static_cast<int64_t>(e * l + 0.5);
      if (m == 0) m = 1;
    }
  }
  if (m > 0x7fffffff) return false;
  *phases = static_cast<int>(l);
  *step = static_cast<int>(m);
  return true;
}

bool LSoundResampleFilter::Design(int inputRate, int outputRate, int taps, bool narrowCutOff,
                                  bool approximatePhases) {
  Clear();
  if (taps < 15 || taps % 2 == 0) return false;
  if (outputRate < 1) outputRate = 44100;
  int phases = 0;
  int step = 0;
  if (!FindPhases(inputRate, outputRate, approximatePhases, &phases, &step)) return false;

  double beta;
  double fc;
  if (inputRate < outputRate) {
    beta = 5.6;
    fc = 0.975;
  } else {
    beta = 4.538;
    // The cut-off is relative to half the input rate: 48000 to 44100 gives 0.91875 - 0.046875 =
    // 0.871875, or 0.825 when narrow.
    fc = static_cast<double>(outputRate) / inputRate - (narrowCutOff ? 0.09375 : 0.046875);
  }
  const int rowStride = (taps + 7) / 8 * 8;
  const int64_t size = static_cast<int64_t>(phases) * rowStride;
  std::unique_ptr<float[]> owned(new (std::nothrow) float[static_cast<size_t>(size)]);
  float* table = owned.get();
  if (!table) return false;
  memset(table, 0, static_cast<size_t>(size) * sizeof(float));

  const int half = taps / 2;
  const double i0Beta = BesselI0(beta);
  // v stays above -(half + 1) and reaches at most half, so v * v is below edge and the square root
  // is real.
  const double edge = static_cast<double>(half + 1) * (half + 1);
  for (int p = 0; p < phases; ++p) {
    float* row = table + static_cast<int64_t>(p) * rowStride;
    for (int j = 0; j < taps; ++j) {
      const double v = j - half - static_cast<double>(p) / phases;
      double c;
      if (v == 0.0) {
        c = fc;
      } else {
        const double x = M_PI * fc * v;
        c = fc * std::sin(x) / x * BesselI0(beta * std::sqrt(1.0 - v * v / edge)) / i0Beta;
      }
      row[j] = static_cast<float>(c);
    }
  }
  m_table = std::move(owned);
  m_phases = phases;
  m_step = step;
  m_taps = taps;
  m_rowStride = rowStride;
  return true;
}

LSoundResampleRowArgs LSoundResampleFilter::MakeRowArgs(const float* history, int channels) const {
  LSoundResampleRowArgs args;
  args.table = m_table.get();
  args.rowStride = m_rowStride;
  args.taps = m_taps;
  args.phases = m_phases;
  args.step = m_step;
  args.history = history;
  args.channels = channels;
  args.fill = 0;
  return args;
}

// ---------------------------------------------------------------------------

LSoundSourceResample::LSoundSourceResample(const LSoundSource& inner, int targetRate, bool narrowCutOff,
                                           bool approximatePhases)
    : LSoundSourceFilter(inner) {
  const int inputRate = GetSampleRate();
  if (targetRate < 1) targetRate = kLSoundDefaultRate;
  SetSampleRate(targetRate);
  if (GetPeakBound() <= 8.0f) SetPeakBound(GetPeakBound() * 2.0f);
  DesignFilter(&m_filter, inputRate, targetRate, kTaps, narrowCutOff, approximatePhases);
  // One frame beyond the window's 63 lets the vector rows read whole blocks
  // of 8 taps (the padding coefficient is 0).
  const size_t samples = static_cast<size_t>(kTaps + kHistoryFrames + 1) * GetChannels();
  m_history.reset(new (std::nothrow) float[samples]);
  if (!m_history) {
    SetError(LSoundErrorMemory);
    return;
  }
  // The zeros serve as silence before the first frame: the window starts at index 32, so its
  // centre is index 63, where the first refill lands.
  memset(m_history.get(), 0, samples * sizeof(float));
}

LSoundSourceResample::~LSoundSourceResample() = default;

void LSoundSourceResample::Refill() {
  const int channels = GetChannels();
  // Keeps the last 63 frames as the new head. The window must have reached m_fill by then, or
  // m_position would turn negative.
  if (m_fill >= kMoveAt) {
    memmove(m_history.get(), m_history.get() + m_fill * channels, static_cast<size_t>(kTaps) * channels * sizeof(float));
    m_position -= m_fill;
    m_fill = 0;
  }
  int64_t room = kHistoryFrames - m_fill;
  if (m_inner->IsLive()) {
    int64_t ready = m_inner->GetLength() - m_inner->GetPosition();
    // A live source with nothing ready is still asked for 64 frames, so the loop in Read moves on
    // instead of spinning.
    if (ready <= 0) ready = 64;
    if (ready < room) room = ready;
  }
  if (room > kLSoundBlockFrames) room = kLSoundBlockFrames;
  m_inner->Read(m_history.get() + (m_fill + kTaps) * channels, room);
  m_fill += room;
}

void LSoundSourceResample::Read(float* buffer, int64_t frames) {
  if (!buffer || !m_history || !m_filter.GetTable() || frames < 1) return;
  LSoundResampleRowArgs args = m_filter.MakeRowArgs(m_history.get(), GetChannels());
  const LSoundResampleRowsFunction rows = LSoundGetResampleRows();
  int64_t made = 0;
  while (made < frames) {
    args.fill = m_fill;
    made += rows(args, &m_position, &m_phase, buffer + made * args.channels, frames - made);
    if (made < frames) Refill();
  }
}

int64_t LSoundSourceResample::GetPosition() {
  const int64_t m = m_filter.GetStep();
  const int64_t l = m_filter.GetPhases();
  if (m == 0) return 0;
  // The inner frame under the window's centre. Scaling by L / M is split into quotient and
  // remainder to keep the products small: b = 160 with phase 0 gives 147 at 48000 to 44100.
  const int64_t b = m_inner->GetPosition() - (kHalf + 1) - m_fill + m_position;
  return (b / m) * l + (l * (b % m) + m_phase) / m;
}

int64_t LSoundSourceResample::GetLength() {
  const int64_t m = m_filter.GetStep();
  const int64_t l = m_filter.GetPhases();
  if (m == 0) return 0;
  int64_t n = m_inner->GetLength();
  const bool live = m_inner->IsLive();
  // Holds back the frames that the window needs ahead of its centre, plus a margin: 48000 live
  // frames count as 44068 instead of 44100.
  if (live) n -= kHalf + 2;
  int64_t result = (n / m) * l + (l * (n % m)) / m;
  if (live) result -= 1;
  return result;
}

void LSoundSourceResample::SetPosition(int64_t x) {
  const int64_t l = m_filter.GetPhases();
  const int64_t m = m_filter.GetStep();
  if (l == 0) return;
  // Output positions before the start would give a negative phase (a row
  // outside the table): they count as the start.
  if (x < 0) x = 0;
  // x = 100 at 48000 to 44100 is input frame 108 with phase 124, as 100 * 160 = 108 * 147 + 124.
  const int64_t t = (x / l) * m + (m * (x % l)) / l;
  m_phase = (m * (x % l)) % l;
  if (t - kHalf >= 0) {
    m_inner->SetPosition(t - kHalf);
  } else {
    m_inner->SetPosition(t - kHalf - 1);
    // Near the start the inner source is set one frame earlier, and a whole L added to the phase
    // makes up for it: frame t - 1 plus L / L is frame t.
    m_phase += l;
  }
  m_position = kHalf + 1;
  m_fill = 0;
  if (m_history.get()) m_inner->Read(m_history.get() + (kHalf + 1) * GetChannels(), kHalf);
}

bool LSoundSourceResample::Query(int code, int64_t* value) {
  if (!value) return false;
  return m_inner->Query(code, value);
}
