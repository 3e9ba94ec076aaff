// BmpPicture::resize against the slow reference written from the rule, on the sizes the
// program resizes: a main picture brought to 640, a long detail picture brought to 640
// wide, and a captcha tile brought to 75 × 75. Both give the same bytes (checked before
// timing). Each size is one benchmark whose two sides take turns (ratio_reporter.h); the
// run ends with the resize's time over the reference's for each size, with its spread.

#include "picture/bmp_picture.h"
#include "ratio_reporter.h"

#include "../tests/picture/bmp_fixtures.h"
#include "../tests/picture/resize_reference.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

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

}  // namespace

int main(int argc, char** argv) {
  std::vector<tavrilo::bench::RatioReporter::Ratio> ratios;
  std::vector<std::string> names;
  names.reserve(std::size(kSizes));
  for (const Size& size : kSizes) {
    const auto source = std::make_shared<const Bytes>(noisy_picture(size.w0, size.h0));
    const auto original = std::make_shared<BmpPicture>();
    original->load_bmp(*source);
    BmpPicture p = *original;
    p.resize(size.w, size.h);
    if (p.bmp_bytes() != tavrilo::test::resize_reference(*source, size.w, size.h)) {
      std::fprintf(stderr, "%s: the fast resize differs from the reference\n", size.name);
      return 1;
    }
    names.push_back(std::string("resize/") + size.name);
    tavrilo::bench::register_pair(
        names.back(),
        [original, size] {
          BmpPicture resized = *original;
          resized.resize(size.w, size.h);
          benchmark::DoNotOptimize(resized.bmp_bytes().data());
        },
        [source, size] {
          Bytes out = tavrilo::test::resize_reference(*source, size.w, size.h);
          benchmark::DoNotOptimize(out.data());
        });
    ratios.push_back({size.name, names.back().c_str()});
  }
  benchmark::Initialize(&argc, argv);
  tavrilo::bench::RatioReporter reporter("ratio (time of resize / time of the reference)", 30, ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
