// BmpPicture::resize against the slow reference written from the rule, on the sizes the
// program resizes: a main picture brought to 640, a long detail picture brought to 640
// wide, and a captcha tile brought to 75 × 75. Both give the same bytes (checked before
// timing); the run ends with the reference's time over the fast one's for each size.

#include "picture/bmp_picture.h"

#include "../tests/picture/bmp_fixtures.h"
#include "../tests/picture/resize_reference.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

namespace {

using tavrilo::picture::BmpPicture;
using tavrilo::picture::Bytes;

struct Size {
  const char* name;
  int w0, h0, w, h;
};

constexpr Size kSizes[] = {
    {"main_800x800_to_640x640", 800, 800, 640, 640},
    {"detail_750x3000_to_640x2560", 750, 3000, 640, 2560},
    {"tile_160x160_to_75x75", 160, 160, 75, 75},
};

Bytes noisy_picture(int w, int h) {
  std::mt19937 random(42);
  return tavrilo::test::bmp::bmp24(w, h, [&](int, int) { return random() & 0xFFFFFF; });
}

void fast(benchmark::State& state, const Size& size) {
  const Bytes source = noisy_picture(size.w0, size.h0);
  BmpPicture original;
  original.load_bmp(source);
  for (auto _ : state) {
    BmpPicture p = original;
    p.resize(size.w, size.h);
    benchmark::DoNotOptimize(p.bmp_bytes().data());
  }
}

void reference(benchmark::State& state, const Size& size) {
  const Bytes source = noisy_picture(size.w0, size.h0);
  for (auto _ : state) {
    Bytes out = tavrilo::test::resize_reference(source, size.w, size.h);
    benchmark::DoNotOptimize(out.data());
  }
}

// Keeps each run's time per iteration by name, for the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.iterations > 0) seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
  }
  double time(const std::string& name) const {
    const auto found = seconds_.find(name);
    return found == seconds_.end() ? 0 : found->second;
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  for (const Size& size : kSizes) {
    const Bytes source = noisy_picture(size.w0, size.h0);
    BmpPicture p;
    p.load_bmp(source);
    p.resize(size.w, size.h);
    if (p.bmp_bytes() != tavrilo::test::resize_reference(source, size.w, size.h)) {
      std::fprintf(stderr, "%s: the fast resize differs from the reference\n", size.name);
      return 1;
    }
    benchmark::RegisterBenchmark((std::string("resize/") + size.name).c_str(), fast, size)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("reference/") + size.name).c_str(), reference, size)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const Size& size : kSizes) {
    const double f = reporter.time(std::string("resize/") + size.name);
    const double r = reporter.time(std::string("reference/") + size.name);
    if (f > 0 && r > 0) std::printf("%s: reference / resize = %.2f\n", size.name, r / f);
  }
  benchmark::Shutdown();
  return 0;
}
