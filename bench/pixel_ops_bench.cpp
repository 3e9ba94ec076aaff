// Whole-picture operations of PixelImage and BmpBytes beside a reference in the same run:
//  - FFT of a 1024 x 1024 picture (three channels, no display) against libvips' fwfft of
//    the same three-band picture;
//  - bilinear resize 2000 x 2000 -> 1333 x 1333 of a 24-bit BMP (decode, resample,
//    encode) against libvips' linear resize of the same pixels held in memory;
//  - rotation by 30 degrees of a 2000 x 2000 picture against libvips' rotate (bilinear);
//  - the region walk through one 4000 x 4000 region against one plain pass that visits
//    every element once, whitens it and lists its key and colour (the least any walk
//    must do).
// libvips runs on one thread, as ours does (BENCH_VIPS_THREADS overrides). Each pair is one
// benchmark whose sides take turns (ratio_reporter.h); prints the ratios ours / reference
// with their spread.

#include <benchmark/benchmark.h>
#include <vips/vips8>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "picture/bmp_bytes.h"
#include "picture/pixel_image.h"
#include "picture/raw_bmp_writer.h"

namespace {

using tavrilo::picture::BmpBytes;
using tavrilo::picture::ColourArray;
using tavrilo::picture::PixelImage;

// A photo-like picture as R << 16 | G << 8 | B per pixel, rows from the top.
std::vector<std::uint32_t> photo(int side) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
  std::mt19937 random(42);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const auto c = [&](int base, int fx, int fy) {
        return static_cast<std::uint32_t>((base + fx * x / side + fy * y / side + static_cast<int>(random() % 9)) & 0xFF);
      };
      out[static_cast<std::size_t>(y) * static_cast<std::size_t>(side) + static_cast<std::size_t>(x)] =
          c(40, 150, 30) << 16 | c(90, 20, 140) << 8 | c(10, 90, 90);
    }
  }
  return out;
}

PixelImage pixel_image_of(int side) {
  const auto pixels = photo(side);
  PixelImage p;
  p.set_canvas(side, side, 0);
  for (int r = 1; r <= side; ++r) {
    for (int c = 1; c <= side; ++c) {
      p.set_pixel(r, c, static_cast<int>(pixels[static_cast<std::size_t>(r - 1) * static_cast<std::size_t>(side) + static_cast<std::size_t>(c - 1)]));
    }
  }
  return p;
}

// The same pixels as a three-band uchar image in memory (red, green, blue).
vips::VImage vips_of(int side, std::vector<unsigned char>& memory) {
  const auto pixels = photo(side);
  memory.resize(pixels.size() * 3);
  for (std::size_t k = 0; k < pixels.size(); ++k) {
    memory[3 * k] = static_cast<unsigned char>(pixels[k] >> 16);
    memory[3 * k + 1] = static_cast<unsigned char>(pixels[k] >> 8);
    memory[3 * k + 2] = static_cast<unsigned char>(pixels[k]);
  }
  return vips::VImage::new_from_memory(memory.data(), memory.size(), side, side, 3, VIPS_FORMAT_UCHAR);
}

constexpr int kRegionSide = 4000;

// The least any walk of a region must do: every element visited once, whitened, its key
// and colour listed.
void one_pass(ColourArray& a, std::vector<std::int32_t>& keys, std::vector<std::int32_t>& colours) {
  for (std::int32_t i = 1; i <= kRegionSide; ++i) {
    for (std::int32_t j = 1; j <= kRegionSide; ++j) {
      keys.push_back(j * 65536 + i);
      colours.push_back(a(i, j));
      a(i, j) = 16777215;
    }
  }
  benchmark::DoNotOptimize(keys.data());
}

// The pairs, each made when the run begins: the pictures are built once, outside the timing.
void register_pairs() {
  using tavrilo::bench::register_pair;

  {
    auto p = std::make_shared<PixelImage>(pixel_image_of(1024));
    auto memory = std::make_shared<std::vector<unsigned char>>();
    const vips::VImage in = vips_of(1024, *memory);
    register_pair(
        "pixel/fft_1024",
        [p] {
          p->forward_transform(false);
          benchmark::DoNotOptimize(p->plane_value(1, 1, 0, true));
        },
        [in, memory] { benchmark::DoNotOptimize(in.fwfft().copy_memory()); });
  }
  {
    const auto pixels = photo(2000);
    const auto bmp = std::make_shared<const std::vector<std::uint8_t>>(tavrilo::picture::testing::bmp24(
        2000, 2000, [&](int x, int y) { return pixels[static_cast<std::size_t>(y) * 2000 + static_cast<std::size_t>(x)]; }));
    auto memory = std::make_shared<std::vector<unsigned char>>();
    const vips::VImage in = vips_of(2000, *memory);
    register_pair(
        "pixel/resize_2000_1333", [bmp] { benchmark::DoNotOptimize(BmpBytes::resize(*bmp, 1333, 1333)); },
        [in, memory] {
          benchmark::DoNotOptimize(
              in.resize(1333.0 / 2000.0, vips::VImage::option()->set("kernel", VIPS_KERNEL_LINEAR)).copy_memory());
        });
  }
  {
    auto source = std::make_shared<const PixelImage>(pixel_image_of(2000));
    auto p = std::make_shared<PixelImage>();
    auto memory = std::make_shared<std::vector<unsigned char>>();
    const vips::VImage in = vips_of(2000, *memory);
    register_pair(
        "pixel/rotate_30", [source, p] { *p = *source; },
        [p] {
          p->rotate(30);
          benchmark::DoNotOptimize(p->pixel(1000, 1000));
        },
        [in, memory] { benchmark::DoNotOptimize(in.rotate(30).copy_memory()); });
  }
  {
    auto black = std::make_shared<const ColourArray>(kRegionSide, kRegionSide, 0);
    auto ours = std::make_shared<ColourArray>();
    auto plain = std::make_shared<ColourArray>();
    auto keys = std::make_shared<std::vector<std::int32_t>>();
    auto colours = std::make_shared<std::vector<std::int32_t>>();
    register_pair(
        "pixel/region_4000",
        [=] {
          *ours = *black;
          *plain = *black;
          *keys = {};
          *colours = {};
        },
        [ours] {
          const auto region = BmpBytes::cut_region(*ours, 1, 1);
          benchmark::DoNotOptimize(region.pixels.width());
        },
        [plain, keys, colours] { one_pass(*plain, *keys, *colours); })
        // A walk takes a second: four seconds at least, each side first twice or more.
        ->MinTime(4.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) return 1;
  vips_cache_set_max(0);
  if (const char* threads = std::getenv("BENCH_VIPS_THREADS")) vips_concurrency_set(std::atoi(threads)); else vips_concurrency_set(1);

  register_pairs();

  benchmark::Initialize(&argc, argv);
  tavrilo::bench::RatioReporter reporter(
      "ratio (time of ours / time of reference)", 48,
      {
          {"FFT 1024x1024: ours / libvips (goal <= 2)", "pixel/fft_1024"},
          {"resize 2000->1333: ours / libvips (goal <= 2)", "pixel/resize_2000_1333"},
          {"rotate 30 2000x2000: ours / libvips (goal <= 2)", "pixel/rotate_30"},
          {"region 4000x4000: ours / one pass (goal <= 10)", "pixel/region_4000"},
      });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  vips_shutdown();
  return 0;
}
