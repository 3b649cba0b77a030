// Reporters shared by the benchmarks: they keep each run's time by name so
// that main() can print ours / reference after the runs.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace movra_bench {

// Keeps the adjusted real time of each run by its benchmark name (the mean
// per iteration) and shows every run as the console reporter does.
class TimeReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.iterations > 0) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }

  // ours / reference; 0 when either did not run.
  double GetRatio(const std::string& ours, const std::string& reference) const {
    auto a = times.find(ours);
    auto b = times.find(reference);
    if (a == times.end() || b == times.end() || b->second <= 0) return 0;
    return a->second / b->second;
  }

  // Prints `format` with `label` and ours / reference, when both ran.
  void PrintRatio(const char* format, const char* label, const std::string& ours,
                  const std::string& reference) const {
    const double ratio = GetRatio(ours, reference);
    if (ratio > 0) printf(format, label, ratio);
  }

  std::map<std::string, double> times;
};

// Keeps the fastest repetition of each benchmark by its function name (the
// machine may be busy; the minimum is the least disturbed figure) and shows
// only the medians, or every run when showAll is set.
class FastestReporter : public benchmark::ConsoleReporter {
 public:
  explicit FastestReporter(bool showAll = false) : m_showAll(showAll) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Iteration) {
        const std::string name = run.run_name.function_name;
        const double t = run.GetAdjustedRealTime();
        auto it = times.find(name);
        if (it == times.end() || t < it->second) times[name] = t;
      } else if (run.aggregate_name == "median") {
        shown.push_back(run);
      }
    }
    if (m_showAll) ConsoleReporter::ReportRuns(runs);
    else if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }

  std::map<std::string, double> times;

 private:
  bool m_showAll;
};

}  // namespace movra_bench
