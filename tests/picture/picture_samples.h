#pragma once
// Pictures made in memory for the tests of the picture routines, and readers of what they
// give back. Colours are 0xRRGGBB; rows count from the top as seen.

#include <cstdint>
#include <functional>
#include <optional>

#include "picture/picture_codec.h"
#include "picture/picture_format.h"

namespace tavrilo::picture::testing {

inline DecodedPicture painted(int width, int height,
                              const std::function<std::uint32_t(int, int)>& colour) {
  DecodedPicture picture;
  picture.allocate(width, height);
  picture.pixel_format = PixelFormat24bppRGB;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = picture.row(y);
    for (int x = 0; x < width; ++x, row += 4) {
      const std::uint32_t c = colour(x, y);
      row[0] = static_cast<std::uint8_t>(c);
      row[1] = static_cast<std::uint8_t>(c >> 8);
      row[2] = static_cast<std::uint8_t>(c >> 16);
      row[3] = 255;
    }
  }
  return picture;
}

// A picture file of one colour (BMP unless another format is named).
inline Bytes solid(int width, int height, std::uint32_t colour = 0x3080C0,
                   int format = kFormatBmp) {
  return encode_picture(painted(width, height, [=](int, int) { return colour; }), format,
                        std::nullopt);
}

inline Bytes picture_file(int width, int height,
                          const std::function<std::uint32_t(int, int)>& colour,
                          int format = kFormatBmp) {
  return encode_picture(painted(width, height, colour), format, std::nullopt);
}

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

// The size of picture bytes; 0 x 0 when they do not decode.
inline Size size_of(const Bytes& bytes) {
  const auto picture = decode_picture(bytes);
  if (!picture) return {};
  return {picture->width, picture->height};
}

// The colour 0xRRGGBB at (x, y) from the top of decoded picture bytes.
inline std::uint32_t colour_at(const DecodedPicture& picture, int x, int y) {
  std::uint8_t bgr[3];
  std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(picture.width));
  picture.flat_row(y, row.data());
  bgr[0] = row[3 * static_cast<std::size_t>(x)];
  bgr[1] = row[3 * static_cast<std::size_t>(x) + 1];
  bgr[2] = row[3 * static_cast<std::size_t>(x) + 2];
  return bgr[0] | (bgr[1] << 8) | (static_cast<std::uint32_t>(bgr[2]) << 16);
}

// True when two colours differ by at most `tolerance` in every channel (JPEG output).
inline bool near(std::uint32_t a, std::uint32_t b, int tolerance = 12) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

}  // namespace tavrilo::picture::testing
