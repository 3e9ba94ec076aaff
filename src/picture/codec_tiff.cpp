// The TIFF decoder and encoder of the picture codec (libtiff), both over memory. The
// decoder reads the first page through libtiff's RGBA interface, so every photometric
// layout libtiff knows is read; the encoder writes 8-bit RGB or RGBA with LZW.

#include "picture/picture_codec.h"

#include <cstdarg>
#include <algorithm>
#include <cstring>

#include <tiffio.h>

namespace tavrilo::picture::codec_detail {
namespace {

// libtiff's messages are not shown: a damaged picture is reported by the result.
int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The largest single allocation libtiff may make for one picture: a strip or tile buffer
// or the RGBA raster of the largest picture we accept.
constexpr tmsize_t kMaxTiffAllocation = static_cast<tmsize_t>(kMaxPicturePixels) * 4 + 4096;

// The decode source for libtiff: a view of the caller's bytes and a 64-bit offset into them.
struct Source {
  std::span<const std::uint8_t> bytes;
  std::uint64_t position = 0;
};

// Clamps each read to what remains. Size 10, position 8 and count 5 copy 2 bytes. At or past the
// end, the read gives 0.
tmsize_t source_read(thandle_t handle, void* out, tmsize_t count) {
  auto* s = static_cast<Source*>(handle);
  if (count <= 0 || s->position >= s->bytes.size()) return 0;
  const std::uint64_t n =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(count), s->bytes.size() - s->position);
  std::memcpy(out, s->bytes.data() + s->position, n);
  s->position += n;
  return static_cast<tmsize_t>(n);
}

// The decode source is read-only, so every write reports 0 bytes.
tmsize_t source_write(thandle_t, void*, tmsize_t) { return 0; }

// Any whence other than SEEK_CUR or SEEK_END counts from 0. The position may land past the end,
// and reads there give 0. An offset that would wrap yields (toff_t)-1.
toff_t source_seek(thandle_t handle, toff_t offset, int whence) {
  auto* s = static_cast<Source*>(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = s->position;
  if (whence == SEEK_END) base = s->bytes.size();
  if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
  s->position = base + offset;
  return s->position;
}

// The bytes belong to the caller, so closing releases nothing.
int no_close(thandle_t) { return 0; }
toff_t source_size(thandle_t handle) { return static_cast<Source*>(handle)->bytes.size(); }
// Returning 0 refuses mapping, so libtiff reads through source_read.
int no_map(thandle_t, void**, toff_t*) { return 0; }
void no_unmap(thandle_t, void*, toff_t) {}

// Lets libtiff read back bytes it has already written to the stream.
tmsize_t sink_read(thandle_t handle, void* out, tmsize_t count) {
  if (count <= 0) return 0;
  return static_cast<tmsize_t>(
      static_cast<MemoryStream*>(handle)->read(out, static_cast<std::size_t>(count)));
}

// Gives the full count or 0. libtiff takes 0 as a failed write.
tmsize_t sink_write(thandle_t handle, void* data, tmsize_t count) {
  if (count <= 0) return 0;
  return static_cast<MemoryStream*>(handle)->write(data, static_cast<std::size_t>(count)) ? count
                                                                                         : 0;
}

toff_t sink_seek(thandle_t handle, toff_t offset, int whence) {
  auto* s = static_cast<MemoryStream*>(handle);
  // MemoryStream takes a signed offset, so offsets above INT64_MAX are refused rather than turned
  // negative.
  if (offset > static_cast<toff_t>(INT64_MAX)) return static_cast<toff_t>(-1);
  if (!s->seek(static_cast<std::int64_t>(offset), whence)) return static_cast<toff_t>(-1);
  return s->tell();
}

toff_t sink_size(thandle_t handle) { return static_cast<MemoryStream*>(handle)->size(); }

TIFF* open_tiff(const char* mode, thandle_t handle, TIFFReadWriteProc read,
                TIFFReadWriteProc write, TIFFSeekProc seek, TIFFSizeProc size) {
  // Sets up silent error and warning handlers and caps every single allocation for the file opened
  // with these options.
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxTiffAllocation);
  TIFF* tif = TIFFClientOpenExt("picture", mode, handle, read, write, seek, no_close, size, no_map,
                                no_unmap, options);
  TIFFOpenOptionsFree(options);
  return tif;
}

// Closes its TIFF when destroyed. It cannot be copied, so each TIFF is closed once.
class TiffHandle {
 public:
  explicit TiffHandle(TIFF* tif) : tif_(tif) {}
  ~TiffHandle() {
    if (tif_) TIFFClose(tif_);
  }
  TiffHandle(const TiffHandle&) = delete;
  TiffHandle& operator=(const TiffHandle&) = delete;
  TIFF* get() const { return tif_; }
  // Closing a file being written flushes it; gives whether that succeeded.
  bool close() {
    if (!tif_) return false;
    const bool ok = TIFFFlush(tif_) == 1;
    TIFFClose(tif_);
    // Cleared so that the destructor does not close it a second time.
    tif_ = nullptr;
    return ok;
  }

 private:
  TIFF* tif_;
};

}  // namespace

std::optional<DecodedPicture> decode_tiff(std::span<const std::uint8_t> bytes) {
  Source source{bytes, 0};
  // The "m" in the mode keeps libtiff from memory-mapping the source.
  TiffHandle tif(open_tiff("rm", &source, source_read, source_write, source_seek, source_size));
  if (!tif.get()) return std::nullopt;
  std::uint32_t width = 0, height = 0;
  if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height)) {
    return std::nullopt;
  }
  char message[1024];
  // Refuses layouts the RGBA interface cannot read. libtiff writes its reason into `message`,
  // which it requires to hold 1024 characters.
  if (!TIFFRGBAImageOK(tif.get(), message)) return std::nullopt;
  DecodedPicture picture;
  if (!picture.allocate(width, height, 0)) return std::nullopt;
  // The raster is read straight into the picture's pixels, one 32-bit value a pixel
  // (red in the low byte); each is then turned into blue, green, red, alpha.
  auto* raster = reinterpret_cast<std::uint32_t*>(picture.pixels.get());
  // Asks for rows top to bottom and stops at the first error.
  if (!TIFFReadRGBAImageOriented(tif.get(), width, height, raster, ORIENTATION_TOPLEFT, 1)) {
    return std::nullopt;
  }
  std::uint16_t extra_count = 0;
  std::uint16_t* extra_types = nullptr;
  // If the tag is absent, the defaulted count is 0, so the picture has no alpha.
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_EXTRASAMPLES, &extra_count, &extra_types);
  // Only the first extra sample decides, and only an alpha type counts.
  const bool alpha = extra_count > 0 && extra_types != nullptr &&
                     (extra_types[0] == EXTRASAMPLE_ASSOCALPHA ||
                      extra_types[0] == EXTRASAMPLE_UNASSALPHA);
  picture.has_alpha = alpha;
  picture.pixel_format = alpha ? PixelFormat32bppARGB : PixelFormat24bppRGB;
  std::uint8_t* p = picture.pixels.get();
  const std::size_t count = static_cast<std::size_t>(width) * height;
  // Converts in place, four bytes per pixel, reusing the raster memory.
  for (std::size_t i = 0; i < count; ++i, p += 4) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    int r = TIFFGetR(v), g = TIFFGetG(v), b = TIFFGetB(v);
    // Without alpha, every pixel gets alpha 255.
    const int a = alpha ? static_cast<int>(TIFFGetA(v)) : 255;
    if (alpha && a < 255) {
      // libtiff hands alpha pictures over premultiplied.
      auto unmultiply = [a](int c) { return a == 0 ? 0 : std::min(255, (c * 255 + a / 2) / a); };
      r = unmultiply(r);
      g = unmultiply(g);
      b = unmultiply(b);
    }
    p[0] = static_cast<std::uint8_t>(b);
    p[1] = static_cast<std::uint8_t>(g);
    p[2] = static_cast<std::uint8_t>(r);
    p[3] = static_cast<std::uint8_t>(a);
  }
  return picture;
}

bool encode_tiff(const DecodedPicture& picture, MemoryStream& out) {
  TiffHandle tif(open_tiff("w", &out, sink_read, sink_write, sink_seek, sink_size));
  TIFF* t = tif.get();
  if (!t) return false;
  // Three bytes per pixel for RGB, four for RGBA.
  const int samples = picture.has_alpha ? 4 : 3;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(picture.width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(picture.height));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  if (picture.has_alpha) {
    const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    // Declares the fourth sample as unassociated alpha.
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  // Passing 0 lets libtiff choose the rows per strip.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
  // `bgra` holds one source row and `row` holds its reordered copy for libtiff.
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(picture.width) * 4);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(picture.width) * samples);
  for (int y = 0; y < picture.height; ++y) {
    picture.bgra_row(y, bgra.data());
    for (int x = 0; x < picture.width; ++x) {
      std::uint8_t* o = row.data() + static_cast<std::size_t>(x) * samples;
      // Reorders each pixel: B 10, G 20, R 30, A 40 becomes 30, 20, 10, and 40 only when there is
      // alpha.
      o[0] = bgra[4 * x + 2];
      o[1] = bgra[4 * x + 1];
      o[2] = bgra[4 * x];
      if (samples == 4) o[3] = bgra[4 * x + 3];
    }
    // Rows go out in order from 0. On failure the handle still closes the TIFF.
    if (TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0) != 1) return false;
  }
  // The result includes the final flush, so a failed flush fails the encode.
  return tif.close();
}

}  // namespace tavrilo::picture::codec_detail
