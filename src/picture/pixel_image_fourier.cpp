// PixelImage: the two-dimensional Fourier transform of the three colour channels (our
// own iterative radix-2 FFT applied to rows), the magnitude spectrum as a picture and
// ideal and Gaussian low-pass filters.

#include <cmath>
#include <numbers>
#include <utility>

#include "picture/pixel_image.h"

namespace tavrilo::picture {
namespace {

// Zero is excluded. For example, 8 & 7 is 0, while 6 & 5 is 4.
bool power_of_two(std::size_t n) { return n != 0 && (n & (n - 1)) == 0; }

// Folded frequency index of i in 1..n: the distance from the zero frequency.
std::int64_t fold(std::int64_t i, std::int64_t n) { return i <= n / 2 ? i - 1 : n - i; }

// One transform length's tables: the bit-reversal permutation and the twiddles
// e^(-2 pi i k / n) for k < n / 2.
struct FftTables {
  std::vector<std::uint32_t> reversed;
  std::vector<double> cos_k, sin_k;

  explicit FftTables(std::size_t n) : reversed(n), cos_k(n / 2), sin_k(n / 2) {
    int bits = 0;
    while ((std::size_t{1} << bits) < n) ++bits;
    for (std::size_t i = 0; i < n; ++i) {
      std::uint32_t r = 0;
      // The low `bits` bits are mirrored. With n = 8, 1 (001) becomes 4 (100) and 6 (110) becomes
      // 3 (011).
      for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1u) << (bits - 1 - b);
      reversed[i] = r;
    }
    for (std::size_t k = 0; k < n / 2; ++k) {
      // Only positive angles are stored; `fft_row` applies the sign to the sine.
      const double angle = 2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
      cos_k[k] = std::cos(angle);
      sin_k[k] = std::sin(angle);
    }
  }
};

// In-place transform of one row: sign -1 forward, +1 inverse (unscaled).
void fft_row(double* re, double* im, std::size_t n, const FftTables& t, double sign) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t r = t.reversed[i];
    // Swapping only when r > i exchanges each pair once; a second swap would undo the first.
    if (r > i) {
      std::swap(re[i], re[r]);
      std::swap(im[i], im[r]);
    }
  }
  // Blocks of length len are merged by doubling, and step picks every (n / len)-th twiddle. At len
  // 2, only k = 0 is used, with a twiddle of 1.
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::size_t half = len / 2;
    const std::size_t step = n / len;
    for (std::size_t start = 0; start < n; start += len) {
      double* are = re + start;
      double* aim = im + start;
      for (std::size_t k = 0; k < half; ++k) {
        const double wr = t.cos_k[k * step];
        // A sign of -1 gives e^(-2 pi i k / len) for the forward transform, and +1 gives the
        // conjugate.
        const double wi = sign * t.sin_k[k * step];
        const double xr = are[k + half];
        const double xi = aim[k + half];
        const double vr = xr * wr - xi * wi;
        const double vi = xr * wi + xi * wr;
        // The lower half is computed from are[k] before are[k] itself is updated; reversing the
        // order would use the new value.
        are[k + half] = are[k] - vr;
        aim[k + half] = aim[k] - vi;
        are[k] += vr;
        aim[k] += vi;
      }
    }
  }
}

}  // namespace

bool PixelImage::transform_rows(Plane& real, Plane& imag, bool inverse) {
  // Every check runs before any row is touched, so a false return leaves both planes unchanged.
  if (real.empty() || real.size() != imag.size()) return false;
  const std::size_t n = real[0].size();
  if (!power_of_two(n)) return false;
  for (std::size_t r = 0; r < real.size(); ++r) {
    if (real[r].size() != n || imag[r].size() != n) return false;
  }
  const FftTables tables(n);
  const double scale = 1.0 / static_cast<double>(n);
  for (std::size_t r = 0; r < real.size(); ++r) {
    double* re = real[r].data();
    double* im = imag[r].data();
    // Each pass scales by 1 / n. The two passes in `inverse_transform` together give the full 1 /
    // (n × n).
    if (inverse) {
      for (std::size_t k = 0; k < n; ++k) {
        re[k] *= scale;
        im[k] *= scale;
      }
    }
    fft_row(re, im, n, tables, inverse ? 1.0 : -1.0);
  }
  return true;
}

bool PixelImage::planes_match() const {
  // The planes hold a square power-of-two picture of the current size: the transforms,
  // the transposition and the spectrum then stay inside every plane and the pixels.
  if (height_ != width_ || !power_of_two(static_cast<std::size_t>(width_ < 0 ? 0 : width_))) return false;
  for (const Plane* plane : {&real_blue_, &real_green_, &real_red_, &imag_blue_, &imag_green_, &imag_red_}) {
    if (plane->size() != static_cast<std::size_t>(height_)) return false;
    for (const auto& row : *plane) {
      if (row.size() != static_cast<std::size_t>(width_)) return false;
    }
  }
  return pixels_.size() == static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
}

void PixelImage::toggle_domain() {
  if (frequency_domain_ != 0) {
    // The result is ignored: planes that do not match leave the picture and the flag unchanged.
    inverse_transform();
  } else {
    forward_transform(true);
  }
}

bool PixelImage::forward_transform(bool display) {
  // For example, 256 × 256 passes, while 256 × 128 or 100 × 100 is refused before any plane
  // changes.
  if (width_ < 1 || (width_ & (width_ - 1)) != 0 || height_ != width_) return false;
  pixels_to_planes();
  transform_rows(real_blue_, imag_blue_, false);
  transform_rows(real_green_, imag_green_, false);
  transform_rows(real_red_, imag_red_, false);
  // Transposing makes the second row pass act on columns, so the planes end up holding the
  // transposed 2D transform. `inverse_transform` undoes it in the same order.
  transpose_planes();
  transform_rows(real_blue_, imag_blue_, false);
  transform_rows(real_green_, imag_green_, false);
  transform_rows(real_red_, imag_red_, false);
  if (display) {
    // This runs before the flag flips, so with the flag at 0 magnitudes are scaled by 1 / n. For a
    // uniform grey of 100 on 256 × 256, the zero frequency 6,553,600 becomes 25,600, clamped to
    // 255.
    spectrum_to_pixels(true);
    transpose();  // the shown spectrum in the picture's orientation
  }
  // The flag flips rather than being set to 1. `ideal_low_pass` relies on this: forward then
  // inverse returns it to its old value.
  frequency_domain_ = frequency_domain_ != 0 ? 0 : 1;
  return true;
}

bool PixelImage::inverse_transform() {
  // Planes of another size than the picture (none made yet, or the picture changed size
  // since) are left alone rather than read beyond their ends.
  if (!planes_match()) return false;
  transform_rows(real_blue_, imag_blue_, true);
  transform_rows(real_green_, imag_green_, true);
  transform_rows(real_red_, imag_red_, true);
  transpose_planes();
  transform_rows(real_blue_, imag_blue_, true);
  transform_rows(real_green_, imag_green_, true);
  transform_rows(real_red_, imag_red_, true);
  // Each pixel becomes the truncated magnitude of its restored value, with no quadrant shift.
  spectrum_to_pixels(false);
  frequency_domain_ = frequency_domain_ != 0 ? 0 : 1;
  return true;
}

void PixelImage::spectrum_to_pixels(bool shift) {
  if (!planes_match()) return;
  const double s = frequency_domain_ != 0
                       ? 1.0
                       : 1.0 / std::sqrt(static_cast<double>(height_) * static_cast<double>(width_));
  const auto level = [s](double re, double im) -> std::uint32_t {
    // The magnitude is truncated, scaled and truncated again, then clamped to 0..255.
    const double m = std::trunc(std::sqrt(re * re + im * im));
    const double q = std::trunc(m * s);
    if (q > 255) return 255u;
    return q >= 0 ? static_cast<std::uint32_t>(q) : 0u;  // a NaN cell (from a NaN factor) shows black
  };
  for (std::int32_t r = 0; r < height_; ++r) {
    std::int32_t* out = pixels_.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(width_);
    for (std::int32_t c = 0; c < width_; ++c) {
      const std::uint32_t red = level(real_red_[r][c], imag_red_[r][c]);
      const std::uint32_t green = level(real_green_[r][c], imag_green_[r][c]);
      const std::uint32_t blue = level(real_blue_[r][c], imag_blue_[r][c]);
      out[c] = static_cast<std::int32_t>(red * 65536 + green * 256 + blue);
    }
  }
  if (shift) shift_quadrants();
}

void PixelImage::pixels_to_planes() {
  const auto h = static_cast<std::size_t>(height_ < 0 ? 0 : height_);
  const auto w = static_cast<std::size_t>(width_ < 0 ? 0 : width_);
  for (Plane* plane : {&real_blue_, &real_green_, &real_red_, &imag_blue_, &imag_green_, &imag_red_}) {
    plane->resize(h);
    // Imaginary planes start at zero, so the forward transform sees purely real channels.
    for (auto& row : *plane) row.assign(w, 0.0);  // keeps the rows' memory for the next call
  }
  // A mismatched pixel list leaves all planes zero but sized to the picture.
  if (pixels_.size() != h * w) return;
  for (std::size_t r = 0; r < h; ++r) {
    const std::int32_t* in = pixels_.data() + r * w;
    for (std::size_t c = 0; c < w; ++c) {
      const auto v = static_cast<std::uint32_t>(in[c]);
      // Bits 24..31 of a pixel are dropped.
      real_blue_[r][c] = v & 0xFF;
      real_green_[r][c] = (v >> 8) & 0xFF;
      real_red_[r][c] = (v >> 16) & 0xFF;
    }
  }
}

void PixelImage::shift_quadrants() {
  const std::int32_t hh = height_ / 2;
  const std::int32_t hw = width_ / 2;
  for (std::int32_t i = 1; i <= hh; ++i) {
    // Row i of the top half swaps with row i + hh, and each column with its partner hw to the
    // right, wrapping around. On 4 × 4, (1,1) swaps with (3,3) and (1,3) with (3,1).
    const std::int32_t i2 = ((i - 1 + hh) % height_) + 1;
    for (std::int32_t j = 1; j <= width_; ++j) {
      const std::int32_t j2 = ((j - 1 + hw) % width_) + 1;
      const int v = pixel(i, j);
      set_pixel(i, j, pixel(i2, j2));
      set_pixel(i2, j2, v);
    }
  }
}

void PixelImage::transpose_planes() {
  for (Plane* plane : {&real_blue_, &real_green_, &real_red_, &imag_blue_, &imag_green_, &imag_red_}) {
    Plane& p = *plane;
    const std::size_t n = p.size();
    bool square = true;
    for (const auto& row : p) square = square && row.size() == n;
    // A non-square plane is skipped, so the loop never indexes past a short row.
    if (!square) continue;
    for (std::size_t i = 0; i < n; ++i) {
      // Only j < i is swapped, so each pair is exchanged once.
      for (std::size_t j = 0; j < i; ++j) std::swap(p[i][j], p[j][i]);
    }
  }
}

double PixelImage::plane_value(int row, int column, int channel, bool real) const {
  const Plane& p = channel == 0 ? (real ? real_blue_ : imag_blue_)
                   : channel == 1 ? (real ? real_green_ : imag_green_)
                                  : (real ? real_red_ : imag_red_);
  // There is no range test: row and column must lie in 1..size of an already filled plane.
  return p[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
}

void PixelImage::set_plane_value(int row, int column, int channel, bool real, double value) {
  Plane& p = channel == 0 ? (real ? real_blue_ : imag_blue_)
             : channel == 1 ? (real ? real_green_ : imag_green_)
                            : (real ? real_red_ : imag_red_);
  p[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)] = value;
}

// All six planes are cleared, so the frequency is removed from every colour.
void PixelImage::clear_frequency(int row, int column) {
  const auto r = static_cast<std::size_t>(row - 1);
  const auto c = static_cast<std::size_t>(column - 1);
  for (Plane* plane : {&real_blue_, &real_green_, &real_red_, &imag_blue_, &imag_green_, &imag_red_}) {
    (*plane)[r][c] = 0.0;
  }
}

void PixelImage::scale_frequency(int row, int column, double factor) {
  const auto r = static_cast<std::size_t>(row - 1);
  const auto c = static_cast<std::size_t>(column - 1);
  for (Plane* plane : {&real_blue_, &real_green_, &real_red_, &imag_blue_, &imag_green_, &imag_red_}) {
    (*plane)[r][c] *= factor;
  }
}

bool PixelImage::ideal_low_pass(float ratio) {
  // A refused forward transform stops the filter: the planes left from earlier may have
  // another size.
  if (!forward_transform(false)) return false;
  const double h = height_;
  const double w = width_;
  // For 256 × 256, d = sqrt(131073.01) ≈ 362.04. A ratio of 0.5 gives radius trunc(90.51) = 90 and
  // limit 8100.
  const double d = std::sqrt(h * h + w * w + 1.01);
  const double radius = std::trunc(static_cast<double>(ratio) * d / 2);
  const double limit = radius * radius;
  for (std::int64_t i = 1; i <= height_; ++i) {
    // For example, with n = 8, i = 1..4 folds to 0..3 and i = 5..8 to 3..0. The test is symmetric
    // in i and j, so the transposed planes need no correction.
    const std::int64_t fi = fold(i, height_);
    for (std::int64_t j = 1; j <= width_; ++j) {
      const std::int64_t fj = fold(j, width_);
      // Only frequencies strictly beyond the radius are cleared; one exactly on it stays.
      if (static_cast<double>(fj * fj + fi * fi) - limit > 1e-7) {
        clear_frequency(static_cast<int>(i), static_cast<int>(j));
      }
    }
  }
  // The planes were just built at this size, so the inverse always succeeds and flips the flag
  // back.
  inverse_transform();
  return true;
}

bool PixelImage::gaussian_low_pass(float strength) {
  if (!forward_transform(false)) return false;
  const double h = height_;
  const double w = width_;
  const double c = std::trunc(h * h + w * w + 1.01);
  for (std::int64_t i = 1; i <= height_; ++i) {
    const std::int64_t fi = fold(i, height_);
    for (std::int64_t j = 1; j <= width_; ++j) {
      const std::int64_t fj = fold(j, width_);
      const double factor =
          std::pow(0.5, static_cast<double>(strength) * static_cast<double>(fj * fj + fi * fi) / c);
      scale_frequency(static_cast<int>(i), static_cast<int>(j), factor);
    }
  }
  inverse_transform();
  return true;
}

}  // namespace tavrilo::picture
