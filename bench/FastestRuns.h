// A console reporter that also keeps, for each benchmark ("function" or "function/args", with
// "/threads:N" after it when N > 1 threads ran it), its fastest repetition, so that a program can
// print its ratios against the baseline after the run. With --benchmark_report_aggregates_only
// only the median arrives, and it serves instead. The fastest is the figure of a shared machine:
// other work only adds time.
#pragma once

#include <benchmark/benchmark.h>

#include "BenchArguments.h"

#include <map>
#include <string>
#include <vector>

class FastestRunsReporter : public benchmark::ConsoleReporter {
 public:
  enum class Time { Real, Cpu };
  explicit FastestRunsReporter(Time time) : time_(time) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const bool repetition = r.run_type == Run::RT_Iteration;
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.error_occurred || !(repetition || median)) continue;
      const std::string& args = r.run_name.args;
      std::string name = r.run_name.function_name + (args.empty() ? "" : "/" + args);
      if (r.threads > 1) name += "/threads:" + std::to_string(r.threads);
      const double t = time_ == Time::Real ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime();
      const auto it = times_.find(name);
      if (it == times_.end() || t < it->second) times_[name] = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The fastest time per iteration in the benchmark's unit; 0 when it did not run.
  double fastest(const std::string& name) const {
    const auto it = times_.find(name);
    return it == times_.end() ? 0 : it->second;
  }

 private:
  const Time time_;
  std::map<std::string, double> times_;
};

// The whole main of a benchmark program that prints ratios: runs the benchmarks through
// `reporter`, then its summary.
template <class Reporter>
int runWithSummary(int argc, char** argv, Reporter& reporter) {
  if (const int refused = parseBenchArguments(argc, argv)) return refused;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printSummary();
  benchmark::Shutdown();
  return 0;
}
