#pragma once
// CodecImage: a picture decoded from encoded file bytes, measured and encoded again as
// BMP, JPEG, GIF, TIFF or PNG. Each user makes one, loads it, asks what it needs and
// drops it within one routine.

#include "picture/picture_codec.h"
#include "picture/picture_format.h"

#include <memory>
#include <string>

namespace tavrilo::picture {

// Prepares the codec libraries for the whole run; called by the program's start-up
// before any window opens. libtiff reports problems through process-wide handlers when
// it has no file at hand; they are silenced here so that a damaged picture never writes
// to the terminal. The codec itself needs no start-up: CodecImage works before it and
// every call after the first changes nothing.
void gdiplus_startup();
// The same; the start-up sequence calls both.
void gdiplus_startup_once();

class CodecImage {
 public:
  CodecImage() = default;
  CodecImage(const CodecImage&) = delete;
  CodecImage& operator=(const CodecImage&) = delete;
  CodecImage(CodecImage&&) = default;
  CodecImage& operator=(CodecImage&&) = default;

  // Drops the picture; width and height read 0 afterwards.
  void clear();
  // Decodes encoded picture bytes (JPEG, PNG, GIF, TIFF, BMP). Clears first. False for 4
  // bytes or fewer, for bytes that are no picture, truncated or damaged ones, and for
  // pictures beyond kMaxPicturePixels.
  bool load_bytes(const Bytes& bytes);
  // The same with a file's contents (path in GBK). An empty path gives false.
  bool load_file(const std::string& path);

  // The picture encoded in a picture format (1 BMP, 2 JPEG, 3 GIF, 4 TIFF, 5 PNG, any
  // other number BMP). JPEG takes the quality: 100 when not given, clamped to 0..100;
  // the other formats take no option. A source with alpha is laid over white for BMP,
  // JPEG and GIF and keeps its alpha in PNG and TIFF; palette sources give a BMP of their
  // bit count with their palette, every other source a 24-bit one. Empty bytes when
  // nothing is held or encoding fails.
  Bytes encode(int format, int quality = 0, bool quality_given = false) const;
  // The same into a file (path in GBK), replacing it. False when nothing is held, the
  // path is empty, encoding fails or the file cannot be written.
  bool save_file(const std::string& path, int format, int quality = 0,
                 bool quality_given = false) const;

  // Size in pixels; 0 when nothing is held.
  int width() const;
  int height() const;
  void measure(int& width, int& height) const;

  // The source's layout as a GDI+ pixel-format number; 0 when nothing is held.
  int pixel_format() const;
  // The decoded picture; nullptr when nothing is held.
  const DecodedPicture* picture() const { return image_.get(); }

  // The JPEG quality `encode` uses: 100 when not given, else clamped to 0..100.
  static int effective_quality(int quality, bool quality_given);

 private:
  std::unique_ptr<DecodedPicture> image_;
};

}  // namespace tavrilo::picture
