#pragma once
// Google Benchmark's console report, keeping the median real time of every benchmark for
// the ratio lines that heatplate-bench prints after the runs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.function_name;
      const double us = run.GetAdjustedRealTime();
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") medians_[name] = us;
      } else {
        singles_[name].push_back(us);
      }
    }
  }

  // The median if repetitions gave one, else the one run (or the middle of the runs);
  // 0 for a benchmark that did not run.
  double microseconds(const std::string& name) const {
    if (const auto m = medians_.find(name); m != medians_.end()) return m->second;
    const auto s = singles_.find(name);
    if (s == singles_.end() || s->second.empty()) return 0.0;
    std::vector<double> v = s->second;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }

 private:
  std::map<std::string, double> medians_;
  std::map<std::string, std::vector<double>> singles_;
};
