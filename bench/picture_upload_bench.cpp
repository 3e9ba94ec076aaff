// Fitting pictures for upload, beside two references in the same run:
//  - libvips doing the same steps (decode, crop, JPEG at quality 100, decode, resize to the
//    same size, JPEG at the default quality, 4:2:0 throughout), on one thread like ours,
//    called its best way: sequential access (it streams the picture through the chain)
//    and the linear kernel, the nearest of its kernels to the area averaging ours does;
//  - the floor: one libjpeg-turbo decode plus one encode of the same picture, into a
//    fresh pixel buffer every time, as ours decodes into fresh buffers.
// Each pair is one benchmark whose sides take turns (ratio_reporter.h); prints ours /
// libvips and ours / floor for each picture, with their spread.

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <vips/vips8>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "picture/market_picture_rules.h"
#include "picture/picture_codec.h"

namespace {

using tavrilo::picture::Bytes;
using tavrilo::picture::DecodedPicture;

// A photo-like picture: smooth gradients, a few shapes and sensor noise, as JPEG q90.
Bytes make_photo(int width, int height) {
  DecodedPicture picture;
  picture.allocate(width, height);
  std::mt19937 random(42);
  std::uniform_int_distribution<int> noise(-6, 6);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = picture.row(y);
    for (int x = 0; x < width; ++x, row += 4) {
      const double fx = static_cast<double>(x) / width;
      const double fy = static_cast<double>(y) / height;
      const double wave = 40 * std::sin(fx * 17 + fy * 9) + 30 * std::cos(fy * 23);
      const auto clamp = [](double v) { return static_cast<std::uint8_t>(std::fmin(255, std::fmax(0, v))); };
      row[0] = clamp(120 + 90 * fy + wave + noise(random));
      row[1] = clamp(100 + 80 * fx - wave / 2 + noise(random));
      row[2] = clamp(160 - 60 * fx * fy + wave + noise(random));
      row[3] = 255;
    }
  }
  return tavrilo::picture::encode_picture(picture, tavrilo::picture::kFormatJpeg, 90);
}

const Bytes& main_photo() {
  static const Bytes photo = make_photo(800, 800);
  return photo;
}

const Bytes& detail_photo() {
  static const Bytes photo = make_photo(750, 3000);
  return photo;
}

// --- ours ------------------------------------------------------------------------------

auto ours(const Bytes& input, const char* group) {
  const std::string gbk_group = group;
  return [&input, gbk_group] {
    Bytes out = tavrilo::picture::picture_prepare_for_upload(input, gbk_group);
    if (out.empty()) std::abort();  // nothing to upload: the ratio would mean nothing
    benchmark::DoNotOptimize(out);
  };
}

// --- libvips ---------------------------------------------------------------------------

vips::VImage vips_decode(const void* data, std::size_t size) {
  return vips::VImage::new_from_buffer(data, size, "",
                                       vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
}

std::vector<unsigned char> vips_jpeg(const vips::VImage& image, int quality) {
  VipsBlob* blob = image.jpegsave_buffer(vips::VImage::option()
                                             ->set("Q", quality)
                                             ->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_ON));
  std::size_t size = 0;
  const auto* data = static_cast<const unsigned char*>(vips_area_get_data(VIPS_AREA(blob), &size, nullptr, nullptr, nullptr));
  std::vector<unsigned char> out(data, data + size);
  vips_area_unref(VIPS_AREA(blob));
  return out;
}

// The same work the upload rules do for the 800 x 800 main picture: cut 96 columns off
// each side (608 x 800), JPEG at 100, decode, stretch to 640 x 842, JPEG at the default.
void vips_main() {
  const Bytes& input = main_photo();
  const auto cut = vips_jpeg(vips_decode(input.data(), input.size()).crop(96, 0, 608, 800), 100);
  const vips::VImage again = vips_decode(cut.data(), cut.size());
  const auto out = vips_jpeg(again.resize(640.0 / 608.0, vips::VImage::option()
                                                             ->set("vscale", 842.0 / 800.0)
                                                             ->set("kernel", VIPS_KERNEL_LINEAR)),
                             tavrilo::picture::kJpegEncoding.default_quality);
  benchmark::DoNotOptimize(out);
}

// A 750-wide detail picture is only measured (decoded) and kept as it came.
void vips_detail() {
  const Bytes& input = detail_photo();
  const vips::VImage decoded = vips_decode(input.data(), input.size()).copy_memory();
  benchmark::DoNotOptimize(decoded.width());
}

// The 750 x 3000 picture as a main picture: cut 905 rows off top and bottom (750 x 1190),
// JPEG at 100; no stretch.
void vips_detail_as_main() {
  const Bytes& input = detail_photo();
  const auto out = vips_jpeg(vips_decode(input.data(), input.size()).crop(0, 905, 750, 1190), 100);
  benchmark::DoNotOptimize(out);
}

// --- floor: one libjpeg-turbo decode and one encode -------------------------------------

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void on_jpeg_error(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

void floor_once(const Bytes& input) {
  int width = 0, height = 0;
  // A plain pointer: a libjpeg error jumps out of this frame past any destructor.
  unsigned char* pixels = nullptr;
  jpeg_decompress_struct in{};
  JpegError error{};
  in.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = on_jpeg_error;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&in);
    return;
  }
  jpeg_create_decompress(&in);
  jpeg_mem_src(&in, input.data(), input.size());
  jpeg_read_header(&in, TRUE);
  in.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&in);
  width = static_cast<int>(in.output_width);
  height = static_cast<int>(in.output_height);
  pixels = new unsigned char[static_cast<std::size_t>(width) * height * 3];
  while (in.output_scanline < in.output_height) {
    JSAMPROW row = pixels + static_cast<std::size_t>(in.output_scanline) * width * 3;
    jpeg_read_scanlines(&in, &row, 1);
  }
  jpeg_finish_decompress(&in);
  jpeg_destroy_decompress(&in);

  jpeg_compress_struct out{};
  out.err = jpeg_std_error(&error.manager);
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&out);
    return;
  }
  jpeg_create_compress(&out);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&out, &buffer, &size);
  out.image_width = static_cast<JDIMENSION>(width);
  out.image_height = static_cast<JDIMENSION>(height);
  out.input_components = 3;
  out.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&out);
  jpeg_set_quality(&out, tavrilo::picture::kJpegEncoding.default_quality, TRUE);
  jpeg_start_compress(&out, TRUE);
  while (out.next_scanline < out.image_height) {
    JSAMPROW row = pixels + static_cast<std::size_t>(out.next_scanline) * width * 3;
    jpeg_write_scanlines(&out, &row, 1);
  }
  jpeg_finish_compress(&out);
  jpeg_destroy_compress(&out);
  benchmark::DoNotOptimize(size);
  std::free(buffer);
  delete[] pixels;
}

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) return 1;
  // Every run must do the work: no cached operations. One worker thread, as ours has.
  vips_cache_set_max(0);
  if (const char* threads = std::getenv("BENCH_VIPS_THREADS")) vips_concurrency_set(std::atoi(threads)); else vips_concurrency_set(1);

  const char* main_group = "主图";
  const char* detail_group = "详情图";
  using tavrilo::bench::register_pair;
  const Bytes& main = main_photo();
  const Bytes& detail = detail_photo();
  register_pair("upload/main_800x800/vs_libvips", ours(main, main_group), vips_main);
  register_pair("upload/main_800x800/vs_floor", ours(main, main_group), [&main] { floor_once(main); });
  register_pair("upload/detail_750x3000/vs_libvips", ours(detail, detail_group), vips_detail);
  register_pair("upload/detail_750x3000/vs_floor", ours(detail, detail_group), [&detail] { floor_once(detail); });
  register_pair("upload/main_750x3000/vs_libvips", ours(detail, main_group), vips_detail_as_main);
  register_pair("upload/main_750x3000/vs_floor", ours(detail, main_group), [&detail] { floor_once(detail); });

  benchmark::Initialize(&argc, argv);
  tavrilo::bench::RatioReporter reporter(
      "ratio (time of ours / time of reference)", 44,
      {
          {"main 800x800: ours / libvips", "upload/main_800x800/vs_libvips"},
          {"main 800x800: ours / floor", "upload/main_800x800/vs_floor"},
          {"detail 750x3000: ours / libvips", "upload/detail_750x3000/vs_libvips"},
          {"detail 750x3000: ours / floor", "upload/detail_750x3000/vs_floor"},
          {"750x3000 as main: ours / libvips", "upload/main_750x3000/vs_libvips"},
          {"750x3000 as main: ours / floor", "upload/main_750x3000/vs_floor"},
      });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  vips_shutdown();
  return 0;
}
