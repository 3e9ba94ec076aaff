#pragma once
// A picture held as one integer per pixel, rows from the visible top, beside the 54-byte
// header of the 24-bit BMP file it would be saved as. The captcha's rotate-picture tiles
// are turned with it.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "picture/picture_format.h"

namespace tavrilo::picture {

class PixelImage {
 public:
  // An empty 0 x 0 picture in the spatial domain (what `init` leaves).
  PixelImage() = default;
  PixelImage(const PixelImage&) = default;             // deep copy of every member
  PixelImage& operator=(const PixelImage&) = default;
  PixelImage(PixelImage&&) noexcept = default;
  PixelImage& operator=(PixelImage&&) noexcept = default;
  ~PixelImage() = default;

  // Height 0, width 0, no pixels, frequency flag 0. The header and the planes stay.
  void init();

  int is_frequency_domain() const { return frequency_domain_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // Reads a 24-bit BMP whose pixel rows start at offset 54. False (and the picture left
  // as it was) unless both sides are at least 1 and the picture holds at most
  // kMaxPicturePixels (100,000,000), or when the bytes end before the size fields. Pixel bytes beyond
  // the end read as 0.
  bool read_bmp24(std::span<const std::uint8_t> file);

  // Colour R x 65536 + G x 256 + B at (row, column), both from 1. No range test: row
  // must lie in 1..height and column in 1..width.
  int pixel(int row, int column) const {
    return pixels_[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(width_) +
                   static_cast<std::size_t>(column - 1)];
  }
  void set_pixel(int row, int column, int colour) {
    pixels_[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(width_) +
            static_cast<std::size_t>(column - 1)] = colour;
  }

  // Rebuilds the 54-byte header for the current size.
  void build_header();

  // Sets the size; keep non-zero keeps the top-left content, the rest black. The fourth
  // argument has no effect. Negative sizes count as 0. Always true.
  bool set_canvas(int new_height, int new_width, int keep, int spare = 0);

  // The complete 24-bit BMP file, or empty bytes for an empty picture or a pixel list
  // that does not match the size.
  Bytes to_bmp_bytes() const;

  // Reads the file and then `read_bmp24`; returns to the spatial domain whatever the
  // result. A file that cannot be read gives false.
  bool load_bmp_file(const std::filesystem::path& path);
  // `read_bmp24` over the bytes; the frequency flag stays as it was.
  void load_bmp_bytes(std::span<const std::uint8_t> bytes);

  void mirror_horizontal();
  void flip_vertical();
  // Pixel (r, c) of the result is pixel (c, r) of the picture before.
  void transpose();
  // Pixel (r, c) of the result is the former pixel (h0 - c + 1, r).
  void rotate_90_clockwise();
  // Pixel (r, c) of the result is the former pixel (c, w0 - r + 1).
  void rotate_90_counterclockwise();

  // --- further loaders, saving and range-tested access --------------------------------
  // Reads the file and then `read_bmp_any_depth`; returns to the spatial domain whatever
  // the result.
  bool load_bmp_file_any_depth(const std::filesystem::path& path);
  // Reads an uncompressed BMP of 1, 4, 8 or 24 bits: palette entries as colours, rows
  // from the file's pixel-data offset. Any other bit count or compression, a palette
  // larger than the bit count allows, an offset inside the headers, a side below 1 or
  // more than kMaxPicturePixels pixels is refused with the picture left as it was.
  bool read_bmp_any_depth(std::span<const std::uint8_t> file);
  // A path ending in ".bmp" (any letter case) loads as a BMP; any other picture file is
  // decoded and converted to its 24-bit form in memory. Returns to the spatial domain.
  bool load_picture_file(const std::filesystem::path& path);
  // The same two ways, ending in a paste of the 24-bit picture at the offsets.
  bool paste_picture_file(const std::filesystem::path& path, int row_offset, int column_offset);
  // Pastes a 24-bit BMP file with its top-left at (row_offset + 1, column_offset + 1).
  // False unless the picture has a size, the file is a 24-bit BMP whose block fits and
  // both offsets are 0 or more. The file is only read.
  bool paste_bmp_file(const std::filesystem::path& path, int row_offset, int column_offset);
  // The same with the file's bytes.
  bool paste_bmp_bytes(std::span<const std::uint8_t> file, int row_offset, int column_offset);
  // Writes the stored header and the rows, replacing any older, longer file. False when
  // the file cannot be opened or written.
  bool save_bmp_file(const std::filesystem::path& path) const;
  // Colour at (row, column), 0 outside the picture.
  int pixel_checked(int row, int column) const;
  // Channel byte (0 red, 1 green, 2 blue), 0 outside.
  int channel(int row, int column, int channel) const;
  void set_pixel_checked(int row, int column, int colour);
  // Replaces one channel byte with value AND 0xFF (bits 24..31 cleared); false outside.
  bool set_channel(int row, int column, int value, int channel);
  // Takes the other picture's size and pixels; false (sizes taken, pixels kept) when it
  // is empty.
  bool assign_pixels(const PixelImage& other);
  // Samples a 24-bit BMP file onto the current size by 2 x 2 quarter averages. False
  // unless the bytes name 24 bits, both sides of source and picture are at least 1.
  bool load_bmp_bytes_scaled(std::span<const std::uint8_t> bytes);

  // --- Fourier transform and frequency filters -----------------------------------------
  using Plane = std::vector<std::vector<double>>;
  // Replaces every row of (real, imag) by its discrete Fourier transform, in place:
  // forward unscaled, inverse scaled by 1 / N. False, nothing changed, unless both are
  // the same non-empty size with a power-of-two row length.
  static bool transform_rows(Plane& real, Plane& imag, bool inverse);

  // Inverse transform when in the frequency domain, else a forward one with display.
  void toggle_domain();
  // False, nothing changed, unless the picture is square with a power-of-two side.
  bool forward_transform(bool display = true);
  // False, nothing changed, when the planes do not hold a picture of the current size.
  bool inverse_transform();
  void spectrum_to_pixels(bool shift);
  void pixels_to_planes();
  void shift_quadrants();
  void transpose_planes();
  // Channel 0 blue, 1 green, anything else red. No range test.
  double plane_value(int row, int column, int channel, bool real) const;
  void set_plane_value(int row, int column, int channel, bool real, double value);
  void clear_frequency(int row, int column);
  void scale_frequency(int row, int column, double factor);
  // Low-pass filters through a forward and an inverse transform; false, nothing changed,
  // when the forward transform refuses the picture.
  bool ideal_low_pass(float ratio);
  bool gaussian_low_pass(float strength);

  // --- colour operations, resampling and rotation --------------------------------------
  void invert();
  void negative() { invert(); }
  void to_grey();
  void binarize(int threshold);
  void dither_rows();
  void dither_columns();
  // Moves the pixel towards a Windows colour (red in the low byte) by the weight.
  void blend_pixel(int row, int column, int colour, float weight);
  // Blends bands along the borders that `flags` (top, bottom, left, right) switch on.
  // When the flags are not given the caller's array becomes four times 1. False when
  // given flags hold fewer than four entries.
  bool fade_edges(std::vector<int>& flags, bool flags_given = false, int band = 20,
                  bool band_given = false, int colour = 0xFFFFFF, bool colour_given = false);
  // False for a size below 0 or beyond kMaxPicturePixels.
  bool resize_nearest(int new_height, int new_width);
  bool halve();
  // Rotation about the centre, the size kept; false, nothing changed, for a non-finite
  // angle (or factor) and a factor of 0.
  bool rotate(double angle);
  bool rotate_scaled(double angle, double factor);

  const std::vector<std::int32_t>& pixels() const { return pixels_; }
  const std::vector<std::uint8_t>& header() const { return header_; }

 private:
  bool read_bmp24_at(std::span<const std::uint8_t> file, std::int64_t data_offset);
  bool planes_match() const;
  void rotate_by(double angle, double factor);

  std::int32_t height_ = 0;
  std::int32_t width_ = 0;
  std::vector<std::int32_t> pixels_;
  std::vector<std::uint8_t> header_;
  std::int32_t frequency_domain_ = 0;
  // Real and imaginary channel planes of a frequency transform; the core leaves them
  // empty.
  Plane real_blue_, real_green_, real_red_;
  Plane imag_blue_, imag_green_, imag_red_;
};

}  // namespace tavrilo::picture
