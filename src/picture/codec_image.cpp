/*
 * Holds at most one decoded picture, wrapping the codec's `decode_picture` and `encode_picture`:
 * loading replaces whatever was held, encoding reads the held picture, and every accessor reads 0
 * while nothing is held.
 */
#include "picture/codec_image.h"

#include <tiffio.h>

namespace tavrilo::picture {

void gdiplus_startup() {
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
}

void gdiplus_startup_once() { gdiplus_startup(); }

void CodecImage::clear() { image_.reset(); }

bool CodecImage::load_bytes(const Bytes& bytes) {
  clear();
  if (bytes.size() <= 4) return false;
  auto decoded = decode_picture(bytes);
  if (!decoded) return false;
  // Set only after a successful decode, so every failed load leaves `image_` null, as `clear` left
  // it.
  image_ = std::make_unique<DecodedPicture>(std::move(*decoded));
  return true;
}

int CodecImage::effective_quality(int quality, bool quality_given) {
  if (!quality_given) return 100;
  // For example, -5 becomes 0, 150 becomes 100 and 73 stays 73.
  return quality < 0 ? 0 : quality > 100 ? 100 : quality;
}

Bytes CodecImage::encode(int format, int quality, bool quality_given) const {
  if (!image_) return {};
  return encode_picture(*image_, format, effective_quality(quality, quality_given));
}

int CodecImage::width() const { return image_ ? image_->width : 0; }

int CodecImage::height() const { return image_ ? image_->height : 0; }

void CodecImage::measure(int& width, int& height) const {
  width = this->width();
  height = this->height();
}

int CodecImage::pixel_format() const { return image_ ? image_->pixel_format : 0; }

}  // namespace tavrilo::picture
