#pragma once
// A benchmark pair run in one benchmark: our side and a reference done another way take
// turns, iteration by iteration, which of them goes first alternating (ours first on the
// first iteration, the reference on the next, …). A side that always ran first would meet
// the memory, caches and disk the other left behind and the other never would: a 134 MB
// write run always first measured a tenth of what it measures in turns.
//
// Needs: the two sides' times of each iteration, timed here (`time`) or by the caller in
// the order `ours_first` gives (`add`). Offers: the ratio ours / reference of each round
// (`iterations_per_round` iterations, both orders once with 2; 1 by default), and as
// counters its median under the name given ("ratio" by default) with its spread,
// "<name>_min" and "<name>_max"; the sides' totals for counters of the benchmark's own.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace tavrilo::bench {

class TakingTurns {
 public:
  explicit TakingTurns(std::size_t iterations_per_round = 1)
      : per_round_(std::max<std::size_t>(1, iterations_per_round)) {}

  // Whether our side goes first in the iteration to come.
  bool ours_first() const { return iterations_ % 2 == 0; }

  // Runs both sides in the iteration's order (sides that time themselves, for `add`).
  template <typename Ours, typename Reference>
  void in_order(Ours&& ours, Reference&& reference) const {
    if (ours_first()) {
      ours();
      reference();
    } else {
      reference();
      ours();
    }
  }

  // Runs both sides in the iteration's order, adds their times; gives our side's seconds
  // (for a manual iteration time).
  template <typename Ours, typename Reference>
  double time(Ours&& ours, Reference&& reference) {
    double ours_seconds = 0, reference_seconds = 0;
    in_order([&] { ours_seconds = seconds_of(ours); }, [&] { reference_seconds = seconds_of(reference); });
    add(ours_seconds, reference_seconds);
    return ours_seconds;
  }

  // One iteration's times, measured by the caller in the order ours_first() gave.
  void add(double ours_seconds, double reference_seconds) {
    ours_ += ours_seconds;
    reference_ += reference_seconds;
    round_ours_ += ours_seconds;
    round_reference_ += reference_seconds;
    if (++iterations_ % per_round_ == 0) close_round();
  }

  std::size_t iterations() const { return iterations_; }
  double ours_seconds() const { return ours_; }
  double reference_seconds() const { return reference_; }

  // The median of the rounds' ratios (a last, short round counts too); 0 before any.
  double median_ratio() const { return spread().median; }

  // Sets "<name>" (the median), "<name>_min" and "<name>_max".
  void report(benchmark::State& state, const std::string& name = "ratio") const {
    const Spread s = spread();
    state.counters[name] = s.median;
    state.counters[name + "_min"] = s.min;
    state.counters[name + "_max"] = s.max;
  }

 private:
  struct Spread {
    double median = 0, min = 0, max = 0;
  };

  template <typename Side>
  static double seconds_of(Side& side) {
    const auto start = std::chrono::steady_clock::now();
    side();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  void close_round() {
    if (round_reference_ > 0) ratios_.push_back(round_ours_ / round_reference_);
    round_ours_ = round_reference_ = 0;
  }

  Spread spread() const {
    std::vector<double> ratios = ratios_;
    if (iterations_ % per_round_ != 0 && round_reference_ > 0) ratios.push_back(round_ours_ / round_reference_);
    if (ratios.empty()) return {};
    std::sort(ratios.begin(), ratios.end());
    const std::size_t mid = ratios.size() / 2;
    const double median = ratios.size() % 2 ? ratios[mid] : (ratios[mid - 1] + ratios[mid]) / 2;
    return {median, ratios.front(), ratios.back()};
  }

  std::size_t per_round_;
  std::size_t iterations_ = 0;
  double ours_ = 0, reference_ = 0;
  double round_ours_ = 0, round_reference_ = 0;
  std::vector<double> ratios_;
};

}  // namespace tavrilo::bench
