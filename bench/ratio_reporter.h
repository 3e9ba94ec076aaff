#pragma once
// The picture benchmarks' pairs: each pair is one benchmark whose two sides, ours and a
// reference done another way, take turns (taking_turns.h), and a console reporter that
// prints the runs as the console reporter does and, at the end, each pair's ratio ours /
// reference (the median of its iterations' ratios) with its spread. With repetitions
// (--benchmark_repetitions=5) the median of the repetitions' medians counts.

#include "taking_turns.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tavrilo::bench {

// Registers the pair `name`: each iteration runs `prepare`, then `ours` and `reference`
// in turns. Each side runs once before the timing: what only a first run does (libvips
// plans its first transform, memory is touched for the first time) is neither side's
// cost. The iteration's time is the three together (a side a thousand times quicker than
// the other would otherwise have the slow one run for minutes), over a second at least,
// so that each side goes first several times; "ours_ms" and "reference_ms" are each
// side's own.
template <typename Prepare, typename Ours, typename Reference>
benchmark::internal::Benchmark* register_pair(const std::string& name, Prepare prepare, Ours ours, Reference reference) {
  return benchmark::RegisterBenchmark(name.c_str(),
                                      [=](benchmark::State& state) mutable {
                                        prepare();
                                        ours();
                                        prepare();
                                        reference();
                                        TakingTurns turns;
                                        for (auto _ : state) {
                                          prepare();
                                          turns.time(ours, reference);
                                        }
                                        const double n = static_cast<double>(turns.iterations());
                                        state.counters["ours_ms"] = turns.ours_seconds() / n * 1e3;
                                        state.counters["reference_ms"] = turns.reference_seconds() / n * 1e3;
                                        turns.report(state);
                                      })
      ->MinTime(1.0)
      ->Unit(benchmark::kMillisecond);
}

// A pair without anything to prepare.
template <typename Ours, typename Reference>
benchmark::internal::Benchmark* register_pair(const std::string& name, Ours ours, Reference reference) {
  return register_pair(name, [] {}, std::move(ours), std::move(reference));
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  struct Ratio {
    const char* label;
    const char* pair;  // the pair's benchmark name
  };

  // `title` heads the ratios; labels are padded to `label_width` characters.
  RatioReporter(std::string title, int label_width, std::vector<Ratio> ratios)
      : title_(std::move(title)), label_width_(label_width), ratios_(std::move(ratios)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string& name = run.run_name.function_name;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if ((run.run_type == Run::RT_Iteration && !medians_.count(name)) || median) {
        if (median) medians_.insert(name);
        const auto counter = [&run](const char* counter_name) {
          const auto found = run.counters.find(counter_name);
          return found == run.counters.end() ? 0.0 : static_cast<double>(found->second);
        };
        spreads_[name] = {counter("ratio"), counter("ratio_min"), counter("ratio_max")};
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // A pair that did not run (filtered out, or failed) is left out.
  void print_ratios() const {
    std::printf("\n%s\n", title_.c_str());
    for (const Ratio& ratio : ratios_) {
      const auto found = spreads_.find(ratio.pair);
      if (found == spreads_.end()) continue;
      const Spread& s = found->second;
      std::printf("%-*s %6.2f  (%.2f to %.2f)\n", label_width_, ratio.label, s.median, s.min, s.max);
    }
  }

 private:
  struct Spread {
    double median = 0, min = 0, max = 0;
  };
  std::string title_;
  int label_width_;
  std::vector<Ratio> ratios_;
  std::map<std::string, Spread> spreads_;
  std::set<std::string> medians_;
};

}  // namespace tavrilo::bench
