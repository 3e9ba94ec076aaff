// Feeds arbitrary bytes to BmpPicture::load_any (every decoder of the picture codec) and
// to the BMP loaders and converters directly, then works on what loaded. Nothing may
// read or write outside its arrays, hang or leak.

#include "picture/bmp_picture.h"
#include "picture/picture_format.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

using tavrilo::picture::BmpPicture;
using tavrilo::picture::Bytes;

namespace {

// The source pixel formats the 16- and 32-bit converters tell apart, and one they do not.
constexpr int kFormats[] = {
    tavrilo::picture::PixelFormat16bppRGB555, tavrilo::picture::PixelFormat16bppRGB565,
    tavrilo::picture::PixelFormat16bppARGB1555, tavrilo::picture::PixelFormat32bppRGB,
    tavrilo::picture::PixelFormat32bppARGB, tavrilo::picture::PixelFormat32bppPARGB, 0};

// What walking the picture costs: a side of 0 (a picture of no pixels) still has its
// rows or columns walked.
std::int64_t extent(const BmpPicture& picture) {
  return std::max<std::int64_t>(picture.width(), 1) * std::max<std::int64_t>(picture.height(), 1);
}

// A sample of the geometry, filter, effect, black-and-white and blob operations, on
// pictures small enough for the slower ones (thinning, window filters) to stay quick.
void work_on_operations(const BmpPicture& picture) {
  const int w = picture.width();
  const int h = picture.height();
  if (extent(picture) > 65'536) return;
  BmpPicture copy = picture;
  copy.scale_percent(50, 150);
  copy.rotate_90_a();
  copy.mirror_diagonal();
  copy.flip_horizontal_in_place();
  copy.trim_white();
  int rw = 0, rh = 0;
  copy.rotated_size(rw, rh);
  copy = picture;
  copy.center_on_canvas(w / 2 + 1, h + 2);

  copy = picture;
  copy.median_filter(3);
  copy.max_filter(4);
  copy.contrast(50);
  copy.adaptive_threshold();
  copy = picture;
  copy.keep_main_colours(3);
  copy.whiten_by_grey(100, 1);
  copy = picture;
  copy.sharpen();
  copy.engrave();
  copy.edge_detect();
  copy.diffuse(1u);
  copy.outline_sketch();
  copy.average_grey();

  copy = picture;
  copy.remove_isolated_pixels();
  copy.halve_binary();
  copy.erode(false);
  copy.thin();
  copy.remove_by_pattern();
  copy = picture;
  copy.delete_sparse_columns(1);
  copy.whiten_sparse_rows(0);
  // Deleting every row and then every column leaves sides of 0, which every operation
  // must take as well.
  copy = picture;
  copy.delete_sparse_rows(w);
  copy.rotate_90_a();
  copy.remove_isolated_pixels();
  copy.delete_sparse_columns();
  copy.whiten_sparse_columns(0);
  copy.resize(3, 2);
  copy = picture;
  copy.delete_sparse_columns(h);
  copy.whiten_sparse_rows(0);
  copy.mirror_diagonal();
  copy.build_integral();
  std::vector<BmpPicture> slices;
  std::vector<int> starts;
  copy.split_equal(slices, starts, 2);

  copy = picture;
  copy.build_integral();
  copy.count_dark_in_rect(w / 3, h / 3, w, h);
  std::vector<BmpPicture> pieces;
  std::vector<int> positions;
  copy.segment_components(pieces, positions, 3);
  copy.segment_columns(pieces, positions);
  copy.split_equal(pieces, positions, 3);
  copy.remove_small_blobs(2);
}

// Operations on a loaded picture, kept small so that each input runs quickly.
void work_on(BmpPicture& picture) {
  const int w = picture.width();
  const int h = picture.height();
  picture.get_pixel(w - 1, h - 1);
  picture.get_pixel_grey(0, 0);
  picture.set_pixel(w / 2, h / 2, 0x123456);
  if (extent(picture) > 1'000'000) return;
  BmpPicture copy = picture;
  copy.build_dark_matrix();
  copy.matrix_get(w, h);
  copy.mean_filter(3);
  copy.crop(-1, -1, w / 2 + 1, h / 2 + 1);
  copy.whiten_margins(1, 1, 1, 1);
  copy = picture;
  copy.resize(7, 5);
  copy = picture;
  copy.resize(w + 3, h + 1);
  work_on_operations(picture);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes bytes(data, data + size);

  BmpPicture any;
  if (any.load_any(bytes)) work_on(any);

  // The BMP loaders straight on the bytes, under every source pixel format.
  const int format = kFormats[size % (sizeof kFormats / sizeof kFormats[0])];
  BmpPicture::convert_1bit(bytes);
  BmpPicture::convert_4bit(bytes);
  BmpPicture::convert_8bit(bytes);
  BmpPicture::convert_16bit(bytes, format);
  BmpPicture::convert_32bit(bytes, format);
  BmpPicture direct;
  if (direct.load_bmp(bytes)) work_on(direct);
  return 0;
}
