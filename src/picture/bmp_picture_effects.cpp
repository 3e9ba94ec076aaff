// BmpPicture's effects: sharpening, embossing, solarising, diffusion, engraving, the 3 × 3
// Gaussian blur, the outline sketch, edge detection, channel tint, greyscale, threshold,
// brightness, non-white to black and the mean grey.
//
// The neighbourhood effects read every neighbour from the unchanged picture and write into
// a copy of the file bytes, which then takes their place (no reload: header and matrices
// stay). Values outside 0..255 are clamped: engraving can reach -255 and edge detection
// 360, which would otherwise wrap around in a byte.

#include "picture/bmp_picture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

namespace tavrilo::picture {
namespace {

// Clamps before narrowing, so 300 becomes 255 and -20 becomes 0 instead of wrapping to 44 and 236.
inline std::uint8_t clamp_byte(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// Luminance: 0.299 R + 0.587 G + 0.114 B + 0.5, truncated (p is blue, green, red).
inline int luminance(const std::uint8_t* p) {
  // The weights sum to 1, so the result stays within 0..255; for example, pure red (blue 0, green
  // 0, red 255) gives 76.245 + 0.5, which truncates to 76.
  return static_cast<int>(0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0] + 0.5);
}

// Has different weights from luminance and no rounding, because outline_sketch rounds the
// neighbours itself and truncates the centre.
inline double sketch_grey_real(const std::uint8_t* p) {
  return 0.11 * p[0] + 0.59 * p[1] + 0.30 * p[2];
}

}  // namespace

// Runs `pixel(target, centre, x, y)` over x in [x_first, x_last], y in [y_first, y_last]
// with the copy in place of the file bytes at the end; nothing when the range is empty.
template <typename Pixel>
static void through_copy(Bytes& bytes, std::size_t offset, std::size_t stride, int x_first,
                         int x_last, int y_first, int y_last, Pixel&& pixel) {
  // The ranges the effects pass end at width - 2 or height - 2, so a picture 2 pixels wide gives x
  // 1..0 and is left untouched.
  if (x_first > x_last || y_first > y_last) return;
  // Every pixel reads the original bytes while results go to the copy, so no pixel sees a
  // neighbour that has already changed; pixels outside the range keep their values from the copy.
  Bytes out = bytes;
  for (int y = y_first; y <= y_last; ++y) {
    std::uint8_t* target = out.data() + offset + stride * y;
    const std::uint8_t* source = bytes.data() + offset + stride * y;
    for (int x = x_first; x <= x_last; ++x) {
      pixel(target + 3 * static_cast<std::size_t>(x), source + 3 * static_cast<std::size_t>(x));
    }
  }
  // The copy has the same size, so pixel_offset_ and row_stride_ stay valid.
  bytes = std::move(out);
}

// Adds half the difference from the pixel one stored row back and one column left; starting at 1
// keeps that neighbour inside. Example: p 100, q 60 gives 120; p 60, q 63 gives 60 + (-3 / 2) =
// 59, since division truncates toward zero.
void BmpPicture::sharpen() {
  const std::size_t stride = row_stride_;
  through_copy(bmp_bytes_, pixel_offset_, stride, 1, pixel_width_ - 2, 1, pixel_height_ - 2,
               [&](std::uint8_t* t, const std::uint8_t* p) {
                 const std::uint8_t* q = p - stride - 3;
                 for (int k = 0; k < 3; ++k) t[k] = clamp_byte(p[k] + (p[k] - q[k]) / 2);
               });
}

// Compares with the pixel one stored row on and one column on, so the range ends at width - 2;
// equal bytes give 128, p 0 with q 255 gives 127, and p 255 with q 0 gives 383, clamped to 255.
void BmpPicture::emboss() {
  const std::size_t stride = row_stride_;
  through_copy(bmp_bytes_, pixel_offset_, stride, 0, pixel_width_ - 2, 0, pixel_height_ - 2,
               [&](std::uint8_t* t, const std::uint8_t* p) {
                 const std::uint8_t* q = p + stride + 3;
                 for (int k = 0; k < 3; ++k) t[k] = clamp_byte(std::abs(p[k] - q[k] + 128));
               });
}

// Works on each byte of the row's pixels and skips the padding; a threshold outside 1..255 becomes
// 128.
void BmpPicture::solarize(int t) {
  if (t < 1 || t > 255) t = 128;
  for (int y = 0; y < pixel_height_; ++y) {
    std::uint8_t* p = bmp_bytes_.data() + place(0, y);
    for (int i = 0; i < 3 * pixel_width_; ++i) {
      if (p[i] < t) p[i] = static_cast<std::uint8_t>(255 - p[i]);
    }
  }
}

// A given seed repeats the same picture, because the draws follow the fixed scan order; without
// one, the clock seeds the generator.
void BmpPicture::diffuse(std::optional<std::uint32_t> seed) {
  std::mt19937 random(seed ? *seed
                           : static_cast<std::uint32_t>(
                                 std::chrono::steady_clock::now().time_since_epoch().count()));
  std::uniform_int_distribution<int> draw(1, 9);
  const std::size_t stride = row_stride_;
  through_copy(bmp_bytes_, pixel_offset_, stride, 1, pixel_width_ - 2, 1, pixel_height_ - 2,
               [&](std::uint8_t* t, const std::uint8_t* p) {
                 const int r = draw(random);
                 const std::uint8_t* source =
                     p + stride * ((r - 1) / 3) - stride + 3 * ((r - 1) % 3) - 3;
                 std::memcpy(t, source, 3);
               });
}

void BmpPicture::engrave() {
  const std::size_t stride = row_stride_;
  through_copy(bmp_bytes_, pixel_offset_, stride, 0, pixel_width_ - 2, 0, pixel_height_ - 2,
               [&](std::uint8_t* t, const std::uint8_t* p) {
                 const std::uint8_t* q = p + stride + 3;
                 // Example: q 50 and p 255 give 50 - 205 = -155, clamped to 0.
                 for (int k = 0; k < 3; ++k) t[k] = clamp_byte(q[k] - std::abs(q[k] - p[k]));
               });
}

void BmpPicture::gaussian_blur() {
  const std::size_t stride = row_stride_;
  through_copy(bmp_bytes_, pixel_offset_, stride, 1, pixel_width_ - 2, 1, pixel_height_ - 2,
               [&](std::uint8_t* t, const std::uint8_t* p) {
                 const std::uint8_t* below = p - stride;
                 const std::uint8_t* above = p + stride;
                 for (int k = 0; k < 3; ++k) {
                   // The 1-2-1 weights sum to 16, so a flat area of 200 gives 3200 / 16 = 200.
                   const int sum = below[k - 3] + 2 * below[k] + below[k + 3] +
                                   2 * p[k - 3] + 4 * p[k] + 2 * p[k + 3] +
                                   above[k - 3] + 2 * above[k] + above[k + 3];
                   t[k] = clamp_byte(sum / 16);
                 }
               });
}

// Blanks every pixel whose grey differs too little from its 3 × 3 block; a threshold outside
// 0..255 becomes 3, giving a limit of 24.
void BmpPicture::outline_sketch(int t) {
  if (t < 0 || t > 255) t = 3;
  const std::size_t stride = row_stride_;
  const double limit = 8.0 * t;
  through_copy(bmp_bytes_, pixel_offset_, stride, 1, pixel_width_ - 2, 1, pixel_height_ - 2,
               [&](std::uint8_t* target, const std::uint8_t* p) {
                 // The centre is truncated but each neighbour rounded, so the centre's own term
                 // can add 1: grey 100.6 gives 101 - 100.
                 const int g0 = static_cast<int>(sketch_grey_real(p));
                 int sum = 0;
                 for (int dy = -1; dy <= 1; ++dy) {
                   for (int dx = -1; dx <= 1; ++dx) {
                     const std::uint8_t* n = p + static_cast<std::ptrdiff_t>(stride) * dy + 3 * dx;
                     sum += std::abs(static_cast<int>(sketch_grey_real(n) + 0.5) - g0);
                   }
                 }
                 // A pixel above the limit keeps its colour; one at or below it turns white.
                 if (!(sum > limit)) std::memset(target, 255, 3);
               });
}

void BmpPicture::edge_detect() {
  const std::size_t stride = row_stride_;
  through_copy(bmp_bytes_, pixel_offset_, stride, 0, pixel_width_ - 2, 0, pixel_height_ - 2,
               [&](std::uint8_t* t, const std::uint8_t* p) {
                 const std::uint8_t* a = p + stride;
                 const std::uint8_t* b = p + 3;
                 for (int k = 0; k < 3; ++k) {
                   const int da = p[k] - a[k];
                   const int db = p[k] - b[k];
                   // The gradient reaches sqrt(255² + 255²), about 360, when both neighbours
                   // differ fully, and is clamped to 255.
                   t[k] = clamp_byte(static_cast<int>(std::sqrt(static_cast<double>(da * da + db * db))));
                 }
               });
}

void BmpPicture::channel_tint(int type) {
  // Types 1 to 3 keep the luminance in blue, green or red and zero the other two channels; any
  // other type changes nothing.
  if (type < 1 || type > 3) return;
  const int channel = type - 1;  // 0 blue, 1 green, 2 red
  for (int y = 0; y < pixel_height_; ++y) {
    std::uint8_t* p = bmp_bytes_.data() + place(0, y);
    for (int x = 0; x < pixel_width_; ++x, p += 3) {
      const std::uint8_t l = static_cast<std::uint8_t>(luminance(p));
      p[0] = p[1] = p[2] = 0;
      p[channel] = l;
    }
  }
}

void BmpPicture::greyscale() {
  for (int y = 0; y < pixel_height_; ++y) {
    std::uint8_t* p = bmp_bytes_.data() + place(0, y);
    for (int x = 0; x < pixel_width_; ++x, p += 3) {
      std::memset(p, luminance(p), 3);
    }
  }
}

void BmpPicture::threshold(int t) {
  for (int y = 0; y < pixel_height_; ++y) {
    std::uint8_t* p = bmp_bytes_.data() + place(0, y);
    for (int x = 0; x < pixel_width_; ++x, p += 3) {
      // A threshold of 0 or less turns everything white, and one above 255 turns everything black.
      std::memset(p, luminance(p) >= t ? 255 : 0, 3);
    }
  }
}

void BmpPicture::brightness(int d) {
  // Bounding d also keeps p[i] + d far from int overflow.
  d = std::clamp(d, -256, 256);  // beyond that every result is clamped the same way
  for (int y = 0; y < pixel_height_; ++y) {
    std::uint8_t* p = bmp_bytes_.data() + place(0, y);
    for (int i = 0; i < 3 * pixel_width_; ++i) p[i] = clamp_byte(p[i] + d);
  }
}

void BmpPicture::non_white_to_black() {
  for (int y = 0; y < pixel_height_; ++y) {
    for (int x = 0; x < pixel_width_; ++x) {
      // Only a pixel that get_pixel reports as exactly 16777215 stays; every other pixel becomes
      // 0.
      if (get_pixel(x, y) != 16777215) set_pixel(x, y, 0);
    }
  }
}

float BmpPicture::average_grey() const {
  // Sums in 64 bits so large pictures cannot overflow; an empty picture gives 0.
  if (pixel_width_ < 1 || pixel_height_ < 1) return 0.0f;
  std::int64_t sum = 0;
  for (int y = 0; y < pixel_height_; ++y) {
    for (int x = 0; x < pixel_width_; ++x) sum += get_pixel_grey(x, y);
  }
  return static_cast<float>(static_cast<double>(sum) /
                            (static_cast<double>(pixel_width_) * pixel_height_));
}

}  // namespace tavrilo::picture
