#pragma once
// Steps of the picture routines on a picture already decoded, so that a chain of steps
// decodes each encoded intermediate once and skips the lossless BMP round trips between
// them. Each step gives the same pixels as its routine on the encoded bytes would.

#include <optional>

#include "picture/picture_codec.h"
#include "picture/picture_format.h"
#include "platform/seller_port.h"

namespace tavrilo::picture::steps {

// `BmpPicture::crop` on a decoded picture: keeps x1..x2 x y1..y2, y in stored BMP row
// order (row 0 is the bottom row as seen). Nothing when the crop refuses (x1 >= x2 or
// y1 >= y2, or nothing left after clipping): the caller keeps the picture whole.
std::optional<DecodedPicture> crop(const DecodedPicture& picture, int x1, int y1, int x2, int y2);

// `picture_crop_margins` on a decoded picture: the picture less the margins, or the
// picture itself when the margins leave nothing.
DecodedPicture crop_margins(DecodedPicture picture, int left, int bottom, int right, int top);

// The picture as a 24-bit BMP holds it: palette indices resolved, alpha laid over white.
// Encoders that keep alpha or palettes (PNG, GIF, TIFF, BMP) then write what they would
// write for the picture's BMP form.
DecodedPicture flatten(const DecodedPicture& picture);

// The picture stretched to width x height by `BmpPicture::resize` and encoded as a JPEG of
// the codec's default quality; empty when the size is refused or encoding fails. The
// seller's windows are pumped after each row.
Bytes resize_to_jpeg(const DecodedPicture& picture, int width, int height, platform::SellerPort& seller);

// The picture as a JPEG of the given quality (the default one when not given).
Bytes jpeg(const DecodedPicture& picture, std::optional<int> quality);

}  // namespace tavrilo::picture::steps
