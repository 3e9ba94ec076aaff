// BmpPicture's window filters, adaptive threshold, erosion and main-colour keeping on a
// 2000 × 2000 picture, each beside a reference in the same run:
//  - libvips doing the same operation on one thread where it has one (median 3 × 3, the
//    5 × 5 mean as an integer convolution, erosion along rows with a 3 × 1 mask on the
//    one-band black-and-white picture);
//  - a plain pass otherwise (adaptive threshold, main colours): one read of every pixel
//    that computes its grey (bin) and writes the copy, the least such an operation does.
// Each pair is one benchmark whose sides take turns (ratio_reporter.h); prints ours /
// reference for each, with its spread.

#include <benchmark/benchmark.h>
#include <vips/vips8>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "picture/bmp_picture.h"

namespace {

using tavrilo::picture::BmpPicture;
using tavrilo::picture::Bytes;

constexpr int kSide = 2000;

// A photo-like picture: smooth gradients with noise.
const Bytes& photo_bmp() {
  static const Bytes file = [] {
    Bytes b = BmpPicture::make_blank_bmp(kSide, kSide, false);
    std::mt19937 random(42);
    const std::size_t stride = 3 * kSide;
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        std::uint8_t* p = b.data() + 54 + stride * y + 3 * x;
        const double wave = 40 * std::sin(x * 0.011 + y * 0.007) + 30 * std::cos(y * 0.013);
        const auto clamp = [](double v) { return static_cast<std::uint8_t>(std::fmin(255, std::fmax(0, v))); };
        p[0] = clamp(120 + wave + static_cast<int>(random() % 13) - 6);
        p[1] = clamp(100 + 0.04 * x - wave / 2 + static_cast<int>(random() % 13) - 6);
        p[2] = clamp(160 - 0.03 * y + wave + static_cast<int>(random() % 13) - 6);
      }
    }
    return b;
  }();
  return file;
}

// Black strokes on white: blocks of random sizes.
const Bytes& strokes_bmp() {
  static const Bytes file = [] {
    Bytes b = BmpPicture::make_blank_bmp(kSide, kSide, true);
    std::mt19937 random(7);
    const std::size_t stride = 3 * kSide;
    for (int i = 0; i < 4000; ++i) {
      const int x0 = static_cast<int>(random() % kSide), y0 = static_cast<int>(random() % kSide);
      const int w = 1 + static_cast<int>(random() % 30), h = 1 + static_cast<int>(random() % 30);
      for (int y = y0; y < std::min(kSide, y0 + h); ++y) {
        std::memset(b.data() + 54 + stride * y + 3 * x0, 0, 3 * static_cast<std::size_t>(std::min(w, kSide - x0)));
      }
    }
    return b;
  }();
  return file;
}

BmpPicture loaded(const Bytes& file) {
  BmpPicture p;
  p.load_bmp(file);
  return p;
}

// --- ours ------------------------------------------------------------------------------

// `op` applied to the picture of `file`, loaded once: each run works on what the last one
// left, as the same operation again does the same work.
template <typename Op>
auto ours(const Bytes& file, Op op) {
  auto picture = std::make_shared<BmpPicture>(loaded(file));
  return [picture, op] {
    op(*picture);
    benchmark::DoNotOptimize(picture->bmp_bytes().data());
  };
}

// --- libvips ---------------------------------------------------------------------------

vips::VImage vips_rgb(const Bytes& file) {
  // The pixels as a 3-band uchar image in memory (row order does not matter here).
  static std::map<const Bytes*, std::vector<std::uint8_t>> kept;
  std::vector<std::uint8_t>& pixels = kept[&file];
  pixels.assign(file.begin() + 54, file.end());
  return vips::VImage::new_from_memory(pixels.data(), pixels.size(), kSide, kSide, 3, VIPS_FORMAT_UCHAR);
}

vips::VImage vips_binary(const Bytes& file) {
  static std::vector<std::uint8_t> pixels;
  pixels.resize(static_cast<std::size_t>(kSide) * kSide);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = file[54 + 3 * i];
  return vips::VImage::new_from_memory(pixels.data(), pixels.size(), kSide, kSide, 1, VIPS_FORMAT_UCHAR);
}

void materialise(const vips::VImage& image) {
  std::size_t size = 0;
  void* memory = image.write_to_memory(&size);
  benchmark::DoNotOptimize(memory);
  g_free(memory);
}

// The libvips side of a pair, its input made once.
auto vips_median() {
  const vips::VImage in = vips_rgb(photo_bmp());
  return [in] { materialise(in.median(3)); };
}

auto vips_mean5() {
  const vips::VImage in = vips_rgb(photo_bmp());
  std::vector<double> ones(25, 1.0);
  vips::VImage mask = vips::VImage::new_matrix(5, 5, ones.data(), 25);
  mask.set("scale", 25.0);
  return [in, mask] { materialise(in.conv(mask, vips::VImage::option()->set("precision", VIPS_PRECISION_INTEGER))); };
}

auto vips_erode() {
  const vips::VImage in = vips_binary(strokes_bmp());
  std::vector<double> ones(3, 255.0);
  const vips::VImage mask = vips::VImage::new_matrix(3, 1, ones.data(), 3);
  return [in, mask] { materialise(in.morph(mask, VIPS_OPERATION_MORPHOLOGY_ERODE)); };
}

// --- plain passes ----------------------------------------------------------------------

auto plain_threshold_pass() {
  auto out = std::make_shared<Bytes>();
  return [out] {
    const Bytes& file = photo_bmp();
    *out = file;
    for (std::size_t i = 54; i + 2 < out->size(); i += 3) {
      const int g = static_cast<int>(0.299 * file[i] + 0.587 * file[i + 1] + 0.114 * file[i + 2] + 0.5);
      std::memset(out->data() + i, g > 127 ? 255 : 0, 3);
    }
    benchmark::DoNotOptimize(out->data());
  };
}

auto plain_histogram_pass() {
  auto histogram = std::make_shared<std::vector<std::int64_t>>(4096);
  return [histogram] {
    const Bytes& file = photo_bmp();
    std::fill(histogram->begin(), histogram->end(), 0);
    for (std::size_t i = 54; i + 2 < file.size(); i += 3) {
      ++(*histogram)[(file[i] >> 4) * 256 + (file[i + 1] >> 4) * 16 + (file[i + 2] >> 4)];
    }
    benchmark::DoNotOptimize(histogram->data());
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) return 1;
  vips_cache_set_max(0);
  if (const char* threads = std::getenv("BENCH_VIPS_THREADS")) vips_concurrency_set(std::atoi(threads)); else vips_concurrency_set(1);

  using tavrilo::bench::register_pair;
  register_pair("ops/median3", ours(photo_bmp(), [](BmpPicture& p) { p.median_filter(3); }), vips_median());
  register_pair("ops/mean5", ours(photo_bmp(), [](BmpPicture& p) { p.mean_filter(5); }), vips_mean5());
  register_pair("ops/erode", ours(strokes_bmp(), [](BmpPicture& p) { p.erode(); }), vips_erode());
  register_pair("ops/adaptive_threshold", ours(photo_bmp(), [](BmpPicture& p) { p.adaptive_threshold(); }),
                plain_threshold_pass());
  // After the first run the eight kept bins stay the same: every run does the same work.
  register_pair("ops/keep_main_colours", ours(photo_bmp(), [](BmpPicture& p) { p.keep_main_colours(8); }),
                plain_histogram_pass());

  benchmark::Initialize(&argc, argv);
  tavrilo::bench::RatioReporter reporter(
      "ratio (time of ours / time of reference), 2000 x 2000", 44,
      {
          {"median 3x3: ours / libvips", "ops/median3"},
          {"mean 5x5: ours / libvips", "ops/mean5"},
          {"erode: ours / libvips", "ops/erode"},
          {"adaptive threshold: ours / plain pass", "ops/adaptive_threshold"},
          {"keep_main_colours: ours / plain pass", "ops/keep_main_colours"},
      });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  vips_shutdown();
  return 0;
}
