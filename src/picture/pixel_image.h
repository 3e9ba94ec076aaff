#pragma once
// A picture held as one integer per pixel, rows from the visible top, beside the 54-byte
// header of the 24-bit BMP file it would be saved as. The captcha's rotate-picture tiles
// are turned with it.

#include <cstdint>
#include <filesystem>
#include <span>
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

  const std::vector<std::int32_t>& pixels() const { return pixels_; }
  const std::vector<std::uint8_t>& header() const { return header_; }

 private:
  using Plane = std::vector<std::vector<double>>;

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
