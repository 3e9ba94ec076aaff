#pragma once
// The console reporter of the benchmarks that run our side and a reference side as
// separately named benchmarks: it prints the runs as the console reporter does, keeps the
// time of each, and at the end prints the ratio of each chosen pair. With repetitions
// (--benchmark_repetitions=5 --benchmark_enable_random_interleaving runs the sides in
// turns, fairer on a loaded machine) the median of each side counts.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tavrilo::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  struct Ratio {
    const char* label;
    const char* ours;       // benchmark name of our side
    const char* reference;  // benchmark name of the reference side
  };

  // `title` heads the ratios; labels are padded to `label_width` characters.
  RatioReporter(std::string title, int label_width, std::vector<Ratio> ratios)
      : title_(std::move(title)), label_width_(label_width), ratios_(std::move(ratios)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Iteration && !medians_.count(run.run_name.function_name)) {
        times_[run.run_name.function_name] = run.GetAdjustedRealTime();
      } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_.insert(run.run_name.function_name);
        times_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // A pair with a side that did not run (filtered out, or failed) is left out.
  void print_ratios() const {
    std::printf("\n%s\n", title_.c_str());
    for (const Ratio& ratio : ratios_) {
      const auto x = times_.find(ratio.ours), y = times_.find(ratio.reference);
      if (x == times_.end() || y == times_.end() || y->second == 0) continue;
      std::printf("%-*s %6.2f\n", label_width_, ratio.label, x->second / y->second);
    }
  }

 private:
  std::string title_;
  int label_width_;
  std::vector<Ratio> ratios_;
  std::map<std::string, double> times_;
  std::set<std::string> medians_;
};

}  // namespace tavrilo::bench
