#pragma once
// Types and constants shared by the picture codec and the picture classes: the byte type
// of encoded pictures, the size limit, the picture format numbers, the pixel-format
// numbers in which the codec reports a source's layout, the JPEG settings and the rule
// that lays a colour with alpha over white.

#include <cstdint>
#include <vector>

namespace tavrilo::picture {

// The bytes of an encoded picture file (or of a BMP file held in memory).
using Bytes = std::vector<std::uint8_t>;

// The largest picture, in pixels, that the picture code decodes, builds or resizes. A
// header can claim any size; beyond this one the picture is refused (100 M pixels are
// already 300 MB as a 24-bit BMP).
// (The fuzz build lowers it, so that each input runs fast; the checks are the same.)
#ifdef TAVRILO_FUZZ_MAX_PICTURE_PIXELS
inline constexpr std::int64_t kMaxPicturePixels = TAVRILO_FUZZ_MAX_PICTURE_PIXELS;
#else
inline constexpr std::int64_t kMaxPicturePixels = 100'000'000;
#endif

// Picture format numbers of every routine that encodes a picture. Any other number
// encodes BMP.
inline constexpr int kFormatBmp = 1;
inline constexpr int kFormatJpeg = 2;
inline constexpr int kFormatGif = 3;
inline constexpr int kFormatTiff = 4;
inline constexpr int kFormatPng = 5;

// The JPEG encoder's settings: the quality used when a caller names none, and the chroma
// subsampling of every JPEG written (2 × 2, that is 4:2:0, for every quality).
struct JpegEncoding {
  int default_quality;
  int chroma_h_sampling;
  int chroma_v_sampling;
};
inline constexpr JpegEncoding kJpegEncoding{75, 2, 2};

// Pixel formats, numbered as the published GDI+ constants are: bits 0-7 an index, bits
// 8-15 the bits per pixel, above them flags. The BMP loaders choose how to read 16- and
// 32-bit files by these numbers, so the codec reports every source in them.
namespace pixel_format_flags {
inline constexpr int kIndexed = 0x00010000;    // pixels are palette indices
inline constexpr int kGdi = 0x00020000;        // a layout the old graphics interface has
inline constexpr int kAlpha = 0x00040000;      // carries alpha
inline constexpr int kPAlpha = 0x00080000;     // alpha premultiplied into the colours
inline constexpr int kExtended = 0x00100000;   // 16 bits per channel
inline constexpr int kCanonical = 0x00200000;  // the canonical layout

constexpr int compose(int index, int bits_per_pixel, int flags) {
  return index | (bits_per_pixel << 8) | flags;
}
}  // namespace pixel_format_flags

inline constexpr int PixelFormat1bppIndexed =
    pixel_format_flags::compose(1, 1, pixel_format_flags::kIndexed | pixel_format_flags::kGdi);
inline constexpr int PixelFormat4bppIndexed =
    pixel_format_flags::compose(2, 4, pixel_format_flags::kIndexed | pixel_format_flags::kGdi);
inline constexpr int PixelFormat8bppIndexed =
    pixel_format_flags::compose(3, 8, pixel_format_flags::kIndexed | pixel_format_flags::kGdi);
inline constexpr int PixelFormat16bppRGB555 =
    pixel_format_flags::compose(5, 16, pixel_format_flags::kGdi);
inline constexpr int PixelFormat16bppRGB565 =
    pixel_format_flags::compose(6, 16, pixel_format_flags::kGdi);
inline constexpr int PixelFormat16bppARGB1555 = pixel_format_flags::compose(
    7, 16, pixel_format_flags::kAlpha | pixel_format_flags::kGdi);
inline constexpr int PixelFormat24bppRGB =
    pixel_format_flags::compose(8, 24, pixel_format_flags::kGdi);
inline constexpr int PixelFormat32bppRGB =
    pixel_format_flags::compose(9, 32, pixel_format_flags::kGdi);
inline constexpr int PixelFormat32bppARGB = pixel_format_flags::compose(
    10, 32,
    pixel_format_flags::kAlpha | pixel_format_flags::kGdi | pixel_format_flags::kCanonical);
inline constexpr int PixelFormat32bppPARGB = pixel_format_flags::compose(
    11, 32, pixel_format_flags::kAlpha | pixel_format_flags::kPAlpha | pixel_format_flags::kGdi);
inline constexpr int PixelFormat48bppRGB =
    pixel_format_flags::compose(12, 48, pixel_format_flags::kExtended);
inline constexpr int PixelFormat32bppCMYK = pixel_format_flags::compose(15, 32, 0);

// A colour channel c with alpha a laid over white, rounded half up: c × a / 255 +
// (255 − a) + 0.5, truncated. Alpha 255 keeps the colour, alpha 0 gives white.
inline int lay_over_white(int channel, int alpha) {
  return static_cast<int>(static_cast<double>(channel * alpha) / 255.0 + (255 - alpha) + 0.5);
}

}  // namespace tavrilo::picture
