// Ours against a reference in one run, alternating: each round times a
// batch of calls of one side, then a batch of the other (the side that opens
// the round alternates too), so that a load that comes and goes on a shared
// machine falls on both sides alike. The figure is the median over the
// rounds of ours / reference within a round; the ratio of the fastest
// calls is printed beside it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace movra_bench {

struct AlternateSide {
  // Untimed work before each call (may be empty), then the timed call.
  std::function<void()> setup;
  std::function<void()> call;
};

struct AlternateResult {
  double oursMs = 0, referenceMs = 0;          // medians of the batch means
  double oursBestMs = 0, referenceBestMs = 0;  // fastest single calls
  double ratio = 0;                            // median of the per-round ratios
  double lowRatio = 0, highRatio = 0;          // the quartiles of those ratios
};

namespace alternate_detail {

// Both sort v in place.
inline double Median(std::vector<double>& v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double Quantile(std::vector<double>& v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[size_t(q * double(v.size() - 1) + 0.5)];
}

// Mean milliseconds per call of `calls` calls; best gets the fastest call.
inline double TimeBatch(const AlternateSide& side, int calls, double& best) {
  using Clock = std::chrono::steady_clock;
  double total = 0;
  for (int i = 0; i < calls; ++i) {
    if (side.setup) side.setup();
    const auto start = Clock::now();
    side.call();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    total += ms;
    best = std::min(best, ms);
  }
  return total / calls;
}

}  // namespace alternate_detail

// Runs `rounds` rounds of about `batchMs` per side each (after one warm-up
// call of each side, which also sizes the batches).
inline AlternateResult RunAlternating(const AlternateSide& ours, const AlternateSide& reference, int rounds = 21,
                                      double batchMs = 60) {
  using namespace alternate_detail;
  AlternateResult result;
  double oursBest = 1e300, referenceBest = 1e300;
  const double oursOne = std::max(1e-3, TimeBatch(ours, 1, oursBest));
  const double referenceOne = std::max(1e-3, TimeBatch(reference, 1, referenceBest));
  oursBest = referenceBest = 1e300;
  const int oursCalls = std::max(1, int(batchMs / oursOne));
  const int referenceCalls = std::max(1, int(batchMs / referenceOne));
  std::vector<double> oursTimes, referenceTimes, ratios;
  for (int round = 0; round < rounds; ++round) {
    double a = 0, b = 0;
    if (round % 2 == 0) {
      a = TimeBatch(ours, oursCalls, oursBest);
      b = TimeBatch(reference, referenceCalls, referenceBest);
    } else {
      b = TimeBatch(reference, referenceCalls, referenceBest);
      a = TimeBatch(ours, oursCalls, oursBest);
    }
    oursTimes.push_back(a);
    referenceTimes.push_back(b);
    if (b > 0) ratios.push_back(a / b);
  }
  result.oursMs = Median(oursTimes);
  result.referenceMs = Median(referenceTimes);
  result.oursBestMs = oursBest;
  result.referenceBestMs = referenceBest;
  result.ratio = Median(ratios);
  result.lowRatio = Quantile(ratios, 0.25);
  result.highRatio = Quantile(ratios, 0.75);
  return result;
}

// One line: label, both medians, the median ratio with its quartiles and
// the ratio of the fastest calls.
inline void PrintAlternating(const char* label, const AlternateResult& r) {
  printf("  %-52s %8.3f %8.3f   %5.2f  [%4.2f-%4.2f]  %5.2f\n", label, r.oursMs, r.referenceMs, r.ratio, r.lowRatio,
         r.highRatio, r.referenceBestMs > 0 ? r.oursBestMs / r.referenceBestMs : 0.0);
}

inline void PrintAlternatingHeader() {
  printf("  %-52s %8s %8s   %5s  %11s  %5s\n", "ours / reference, alternating rounds", "ours ms", "ref ms", "ratio",
         "quartiles", "best");
}

}  // namespace movra_bench
