// The PNG decoder and encoder of the picture codec (libpng).
//
// libpng reports errors by a jump out of its own frames; the routines that set the jump
// point own no C++ objects (their state lives in the caller), so the jump skips no
// destructor.

#include "picture/picture_codec.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include <png.h>

namespace tavrilo::picture::codec_detail {
namespace {

// Every libpng error ends here and jumps back to the setjmp in run_decode or run_encode, which
// then returns false.
[[noreturn]] void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Warnings are dropped; only errors change the outcome.
void on_warning(png_structp, png_const_charp) {}

// The decode source: a view of the caller's bytes and how many of them libpng has consumed so far.
struct Reader {
  std::span<const std::uint8_t> bytes;
  std::size_t position = 0;
};

// libpng's read callback. It either copies exactly `count` bytes or raises a libpng error.
// Position never passes the end, so the subtraction cannot wrap.
void read_bytes(png_structp png, png_bytep out, size_t count) {
  auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
  if (count > reader->bytes.size() - reader->position) png_error(png, "truncated");
  std::memcpy(out, reader->bytes.data() + reader->position, count);
  reader->position += count;
}

struct DecodeState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  Reader reader;
  DecodedPicture picture;
  std::vector<png_bytep> rows;
};

bool run_decode(DecodeState& s) {
  // Must come before any libpng call that can fail: a later png_error jumps back here and setjmp
  // returns nonzero.
  if (setjmp(png_jmpbuf(s.png))) return false;
  png_set_read_fn(s.png, &s.reader, read_bytes);
  png_read_info(s.png, s.info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(s.png, s.info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  // The product is taken in 64 bits so two 32-bit sides cannot overflow; 100000 x 100000 gives
  // 10^10 and is refused.
  const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
  if (width < 1 || height < 1 || pixels > kMaxPicturePixels) return false;

  const bool transparency = png_get_valid(s.png, s.info, PNG_INFO_tRNS) != 0;
  const bool palette = colour == PNG_COLOR_TYPE_PALETTE;
  if (palette && !transparency) {
    // Kept as indices: 1-bit files as 1-bit pictures, 2- and 4-bit as 4-bit, 8-bit as 8.
    const int bits = depth == 1 ? 1 : depth <= 4 ? 4 : 8;
    png_colorp entries = nullptr;
    int count = 0;
    png_get_PLTE(s.png, s.info, &entries, &count);
    // Unpacks sub-byte indices to one byte per pixel, which the row-size check below relies on.
    if (depth < 8) png_set_packing(s.png);
    png_set_interlace_handling(s.png);
    // Must follow the transform settings so that png_get_rowbytes reports the transformed row
    // size.
    png_read_update_info(s.png, s.info);
    if (png_get_rowbytes(s.png, s.info) != width) return false;
    if (!s.picture.allocate(width, height, bits)) return false;
    // Copies no more entries than the file has or the index width can address. A 2-bit file with 4
    // entries copies 4 of the 16 slots.
    const int limit = std::min<int>(count, 1 << bits);
    for (int k = 0; k < limit; ++k) {
      // Packs each entry as 0x00RRGGBB. Red 0x12, green 0x34, blue 0x56 gives 0x00123456.
      s.picture.palette[k] = entries[k].blue | (entries[k].green << 8) |
                             (static_cast<std::uint32_t>(entries[k].red) << 16);
    }
    s.picture.pixel_format = bits == 1   ? PixelFormat1bppIndexed
                             : bits == 4 ? PixelFormat4bppIndexed
                                         : PixelFormat8bppIndexed;
  } else {
    // A palette file with tRNS also lands in this branch, and its transparency becomes an alpha
    // channel.
    const bool alpha = transparency || (colour & PNG_COLOR_MASK_ALPHA) != 0;
    // These transforms produce 8-bit blue, green, red, alpha from every colour type. If there is
    // no alpha, the filler adds 0xFF as the fourth byte, so every row is width x 4 bytes.
    png_set_expand(s.png);
    png_set_strip_16(s.png);
    png_set_gray_to_rgb(s.png);
    png_set_bgr(s.png);
    if (!alpha) png_set_filler(s.png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(s.png);
    png_read_update_info(s.png, s.info);
    if (png_get_rowbytes(s.png, s.info) != static_cast<std::size_t>(width) * 4) return false;
    if (!s.picture.allocate(width, height, 0)) return false;
    s.picture.has_alpha = alpha;
    // The format records the source depth, although the stored samples are 8-bit after
    // png_set_strip_16.
    s.picture.pixel_format = alpha        ? PixelFormat32bppARGB
                             : depth == 16 ? PixelFormat48bppRGB
                                           : PixelFormat24bppRGB;
  }
  // png_read_image needs every row pointer at once so that interlaced passes can be merged. The
  // pointers aim into the picture, so libpng writes the pixels in place.
  s.rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) s.rows[y] = s.picture.row(static_cast<int>(y));
  png_read_image(s.png, s.rows.data());
  // What follows the pixels (text chunks, the end chunk) is not needed.
  return true;
}

// An append that fails becomes a libpng error, so run_encode returns false.
void write_bytes(png_structp png, png_bytep data, size_t count) {
  auto* out = static_cast<MemoryStream*>(png_get_io_ptr(png));
  if (!out->write(data, count)) png_error(png, "out of memory");
}

// Nothing is buffered between libpng and the memory stream, so there is nothing to flush.
void flush_bytes(png_structp) {}

struct EncodeState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<std::uint8_t> row;
};

bool run_encode(EncodeState& s, const DecodedPicture& picture, MemoryStream& out) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  png_set_write_fn(s.png, &out, write_bytes, flush_bytes);
  // Always written as 8-bit truecolour and not interlaced. Indexed pictures are expanded by
  // bgra_row.
  png_set_IHDR(s.png, s.info, static_cast<png_uint_32>(picture.width),
               static_cast<png_uint_32>(picture.height), 8,
               picture.has_alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(s.png, s.info);
  // The transforms apply to the rows written after the header.
  png_set_bgr(s.png);
  // Rows are handed over as blue, green, red, alpha; without alpha the fourth byte goes.
  if (!picture.has_alpha) png_set_filler(s.png, 0, PNG_FILLER_AFTER);
  s.row.resize(static_cast<std::size_t>(picture.width) * 4);
  for (int y = 0; y < picture.height; ++y) {
    picture.bgra_row(y, s.row.data());
    png_write_row(s.png, s.row.data());
  }
  // On success, `out` holds the whole file, including the end chunk.
  png_write_end(s.png, nullptr);
  return true;
}

}  // namespace

// The libpng structures live in `state`, outside the setjmp frame, so that they can be destroyed
// after a jump.
std::optional<DecodedPicture> decode_png(std::span<const std::uint8_t> bytes) {
  DecodeState state;
  state.reader.bytes = bytes;
  state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  if (!state.png) return std::nullopt;
  state.info = png_create_info_struct(state.png);
  // run_decode is called only when the info struct was created.
  const bool ok = state.info && run_decode(state);
  // Runs on every path. The info pointer is passed only when it exists.
  png_destroy_read_struct(&state.png, state.info ? &state.info : nullptr, nullptr);
  if (!ok) return std::nullopt;
  return std::move(state.picture);
}

// Has the same shape as decode_png. After a failure, bytes already written stay in `out`.
bool encode_png(const DecodedPicture& picture, MemoryStream& out) {
  EncodeState state;
  state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  if (!state.png) return false;
  state.info = png_create_info_struct(state.png);
  const bool ok = state.info && run_encode(state, picture, out);
  png_destroy_write_struct(&state.png, state.info ? &state.info : nullptr);
  return ok;
}

}  // namespace tavrilo::picture::codec_detail
