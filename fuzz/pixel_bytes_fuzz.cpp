// Feeds arbitrary bytes straight to every BmpBytes operation and to the PixelImage
// readers that take BMP bytes, then works on what loaded. Nothing may read or write
// outside its arrays, hang or leak.

#include "picture/bmp_bytes.h"
#include "picture/pixel_image.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using tavrilo::picture::BmpBytes;
using tavrilo::picture::ColourArray;
using tavrilo::picture::PixelBox;
using tavrilo::picture::PixelImage;
using tavrilo::picture::RegionPicture;

namespace {

// 1 << 16 is 65536 pixels, for example a 256 by 256 picture.
constexpr std::int64_t kSmall = 1 << 16;  // pixels; the slower operations only below it

void bmp_bytes(const std::vector<std::uint8_t>& bytes) {
  BmpBytes::pixel_colour(bytes, 0, 0);
  BmpBytes::neighbour_mask(bytes, 1, 1);
  ColourArray array;
  const int bits = BmpBytes::to_colour_array(bytes, array);
  std::vector<PixelBox> boxes;
  BmpBytes::column_blocks(bytes, boxes);
  BmpBytes::black_bounds(bytes);
  // The product is taken in 64 bits so that no width and height can overflow it; a 300 by 300
  // array (90000 pixels) stops here.
  if (bits == 0 || static_cast<std::int64_t>(array.width()) * array.height() > kSmall) return;
  for (int depth : {1, 4, 8, 24, 32}) BmpBytes::from_colour_array(array, depth);
  // Half the width plus one and the height plus one keep both sizes positive, even for a
  // one-pixel-wide array (1 / 2 + 1 = 1).
  BmpBytes::resize(bytes, array.width() / 2 + 1, array.height() + 1);
  std::vector<RegionPicture> regions;
  BmpBytes::split_regions(bytes, regions);
  // Each chain starts from a fresh copy, so the operations work on one another's output in place
  // while bytes stays as given.
  auto copy = bytes;
  BmpBytes::thin(copy);
  BmpBytes::hollow_out(copy);
  BmpBytes::remove_specks(copy);
  copy = bytes;
  BmpBytes::binarize(copy);
  BmpBytes::thin(copy);
  copy = bytes;
  // The input's size picks the depth: 55 bytes give 4, 56 give 8.
  BmpBytes::convert_depth(copy, bytes.size() % 2 ? 4 : 8);
  BmpBytes::invert(copy);
}

void pixel_image(const std::vector<std::uint8_t>& bytes) {
  PixelImage picture;
  picture.init();
  if (!picture.read_bmp_any_depth(bytes)) return;
  const std::int64_t w = picture.width();
  const std::int64_t h = picture.height();
  picture.pixel_checked(static_cast<int>(h), static_cast<int>(w));
  picture.to_bmp_bytes();
  // Reading w and h into 64-bit values keeps this product from overflowing.
  if (w * h > kSmall) return;
  PixelImage other = picture;
  other.paste_bmp_bytes(bytes, 0, 0);
  other.load_bmp_bytes_scaled(bytes);
  other.rotate_scaled(30, 0.7);
  other.halve();
  other = picture;
  other.resize_nearest(static_cast<int>(h / 2 + 1), static_cast<int>(w + 1));
  other.dither_rows();
  // The filter and both domain toggles run only on square pictures of at most 64 by 64.
  if (w == h && w <= 64) {
    other = picture;
    other.gaussian_low_pass(2.0f);
    other.toggle_domain();
    other.toggle_domain();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  bmp_bytes(bytes);
  pixel_image(bytes);
  // Utilities with bytes of the input as their numbers.
  std::vector<std::uint8_t> a(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size / 2));
  // For an odd size b gets the extra byte: 5 bytes give a 2 bytes and b 3.
  std::vector<std::uint8_t> b(bytes.begin() + static_cast<std::ptrdiff_t>(size / 2), bytes.end());
  BmpBytes::bytes_max(a, b);
  BmpBytes::bytes_min(a, b);
  BmpBytes::bytes_reverse(bytes);
  return 0;
}
