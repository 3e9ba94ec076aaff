// PixelImage: grey, negative, threshold and error diffusion, blending towards a colour,
// nearest-sample resize, halving and rotation by any angle about the centre.

#include <cmath>

#include "picture/pixel_image.h"

namespace tavrilo::picture {
namespace {

constexpr std::int32_t kWhite = 0xFFFFFF;

// Each channel divided by 4 and truncated; four of them sum to at most 252 a channel.
std::int32_t quarter(std::int32_t v) {
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(v) >> 2) & 0x3F3F3F);
}

// A sample position truncated toward zero; positions beyond any picture give 0, which
// lies outside, so a huge magnification never converts an out-of-range double.
int sample_index(double v) {
  if (!(std::fabs(v) < 2147483647.0)) return 0;
  return static_cast<int>(v);
}

}  // namespace

void PixelImage::invert() {
  for (std::int32_t& v : pixels_) v ^= kWhite;
}

void PixelImage::to_grey() {
  for (std::int32_t& p : pixels_) {
    const auto v = static_cast<std::uint32_t>(p);
    const std::uint32_t a = (v & 0xFF0000u) + ((v & 0xFFFFu) << 8);   // (R + G) << 16 + B << 8
    const std::uint32_t b = (a & 0xFFF0000u) + ((a & 0xFFFFu) << 8);  // (R + G + B) << 16
    const std::uint32_t g = ((b >> 16) / 3) & 0xFF;
    p = static_cast<std::int32_t>(g * 65536 + g * 256 + g);
  }
}

void PixelImage::binarize(int threshold) {
  to_grey();
  for (std::int32_t& v : pixels_) v = (v & 0xFF) < threshold ? 0 : kWhite;
}

void PixelImage::dither_rows() {
  to_grey();
  int accumulator = 128;  // once for the whole picture, carried from row to row
  for (int r = 1; r <= height_; ++r) {
    for (int c = 1; c <= width_; ++c) {
      accumulator += pixel(r, c) & 0xFF;
      if (accumulator < 255) {
        set_pixel(r, c, 0);
      } else {
        set_pixel(r, c, kWhite);
        accumulator -= 255;
      }
    }
  }
}

void PixelImage::dither_columns() {
  to_grey();
  int accumulator = 128;
  for (int c = 1; c <= width_; ++c) {
    for (int r = 1; r <= height_; ++r) {
      accumulator += pixel(r, c) & 0xFF;
      if (accumulator < 255) {
        set_pixel(r, c, 0);
      } else {
        set_pixel(r, c, kWhite);
        accumulator -= 255;
      }
    }
  }
}

void PixelImage::blend_pixel(int row, int column, int colour, float weight) {
  // The colour is a Windows colour value: red in the low byte.
  const auto windows = static_cast<std::uint32_t>(colour);
  const std::uint32_t target = ((windows & 0xFF) << 16) | (windows & 0xFF00) | ((windows >> 16) & 0xFF);
  const auto v = static_cast<std::uint32_t>(pixel(row, column));
  const double x = weight;
  std::uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const double old_value = (v >> shift) & 0xFF;
    const double new_value = (target >> shift) & 0xFF;
    const double n = std::trunc(old_value * (1 - x) + new_value * x);
    const std::uint32_t channel = n >= 0 && n <= 255 ? static_cast<std::uint32_t>(n) : 255u;
    out |= channel << shift;
  }
  set_pixel(row, column, static_cast<int>(out));
}

bool PixelImage::fade_edges(std::vector<int>& flags, bool flags_given, int band, bool band_given,
                            int colour, bool colour_given) {
  if (!flags_given) flags = {1, 1, 1, 1};
  // A short array has no entry for some border.
  if (flags.size() < 4) return false;
  const int n = band_given ? band : 20;
  const int c = colour_given ? colour : 0xFFFFFF;
  const auto weight = [n](int i) {
    return 1.0f - (static_cast<float>(i) - 0.1f) / static_cast<float>(n);
  };
  if (n < height_) {
    if (flags[0] != 0) {
      for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= width_; ++j) blend_pixel(i, j, c, weight(i));
      }
    }
    if (flags[1] != 0) {
      for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= width_; ++j) blend_pixel(height_ - i + 1, j, c, weight(i));
      }
    }
  }
  if (n < width_) {
    if (flags[2] != 0) {
      for (int i = 1; i <= n; ++i) {
        for (int r = 1; r <= height_; ++r) blend_pixel(r, i, c, weight(i));
      }
    }
    if (flags[3] != 0) {
      for (int i = 1; i <= n; ++i) {
        for (int r = 1; r <= height_; ++r) blend_pixel(r, width_ - i + 1, c, weight(i));
      }
    }
  }
  return true;
}

bool PixelImage::resize_nearest(int new_height, int new_width) {
  if (new_height < 0 || new_width < 0 ||
      static_cast<std::int64_t>(new_height) * new_width > kMaxPicturePixels) {
    return false;
  }
  PixelImage scaled;
  scaled.init();
  scaled.set_canvas(new_height, new_width, 0);
  const double sy = static_cast<double>(height_) / new_height;
  const double sx = static_cast<double>(width_) / new_width;
  for (int i = 1; i <= new_height; ++i) {
    const int row = static_cast<int>(i * sy);
    for (int j = 1; j <= new_width; ++j) {
      // A sample index of 0 lies outside and gives black.
      scaled.set_pixel(i, j, pixel_checked(row, static_cast<int>(j * sx)));
    }
  }
  set_canvas(new_height, new_width, 0);
  assign_pixels(scaled);
  return true;
}

bool PixelImage::halve() {
  const int a = height_ / 2;
  const int b = width_ / 2;
  if (static_cast<std::int64_t>(a) * b == 0) return false;
  for (int i = 1; i <= a; ++i) {
    for (int j = 1; j <= b; ++j) {
      const std::int32_t colour =
          quarter(pixel_checked(2 * i - 1, 2 * j - 1)) + quarter(pixel_checked(2 * i, 2 * j - 1)) +
          quarter(pixel_checked(2 * i - 1, 2 * j)) + quarter(pixel_checked(2 * i, 2 * j));
      set_pixel_checked(i, j, colour);
    }
  }
  set_canvas(a, b, 1);
  return true;
}

bool PixelImage::rotate(double angle) {
  if (!std::isfinite(angle)) return false;
  rotate_by(angle, 1.0);
  return true;
}

bool PixelImage::rotate_scaled(double angle, double factor) {
  // A factor of 0 divides by zero; non-finite arguments give no position at all.
  if (!std::isfinite(angle) || !std::isfinite(factor) || factor == 0.0) return false;
  rotate_by(angle, factor);
  return true;
}

void PixelImage::rotate_by(double angle, double factor) {
  const double theta = angle * 3.1415926535 / 180;
  const double s = std::sin(theta) / factor;
  const double c = std::cos(theta) / factor;
  // Half steps along the two axes of the turned grid, as (row, column) offsets.
  const double u_row = std::cos(theta) / 2 / factor;
  const double u_col = std::sin(theta) / 2 / factor;
  const double v_row = std::cos(theta + 1.57079632675) / 2 / factor;
  const double v_col = std::sin(theta + 1.57079632675) / 2 / factor;
  const double cy = height_ / 2.0;
  const double cx = width_ / 2.0;

  PixelImage turned;
  turned.init();
  turned.set_canvas(height_, width_, 0);
  for (int i = 0; i < height_; ++i) {
    const double dy = cy - i;
    std::int32_t* out = turned.pixels_.data() + static_cast<std::size_t>(height_ - 1 - i) * static_cast<std::size_t>(width_);
    for (int j = 0; j < width_; ++j) {
      const double dx = j - cx;
      const double y = cy + dy * c - dx * s;
      const double x = cx + dx * c + dy * s + 1;
      out[j] = quarter(pixel_checked(sample_index(y), sample_index(x))) +
               quarter(pixel_checked(sample_index(y + u_row), sample_index(x + u_col))) +
               quarter(pixel_checked(sample_index(y + v_row), sample_index(x + v_col))) +
               quarter(pixel_checked(sample_index(y + u_row + v_row), sample_index(x + u_col + v_col)));
    }
  }
  if (!assign_pixels(turned)) set_canvas(1, 1, 0);
}

}  // namespace tavrilo::picture
