#pragma once
// Free routines that take a picture as the bytes of an encoded file and give back new
// bytes: fetch, shrink for display, re-encode, resize, crop margins, join and turn.
// None raises: a picture that cannot be read, decoded or encoded gives empty bytes.
// Everything happens in memory, so calls on different threads never share a file. The
// routines that walk the pixels pump the seller's windows between rows.

#include <functional>
#include <string>
#include <string_view>

#include "picture/picture_format.h"
#include "platform/seller_port.h"

namespace tavrilo::picture {

// Fetches an address with a plain GET (no extra header lines, no cookie text) and gives
// the body as received; empty bytes on failure. The request routines are injected so that
// the picture code does not depend on the transport.
using PictureFetch = std::function<Bytes(const std::string& gbk_address)>;

// A text holding "http" (case-sensitive, anywhere) is fetched with `fetch`; anything else
// is read as a file (GBK name). Empty bytes on failure.
Bytes picture_fetch_bytes(const std::string& path_or_address, const PictureFetch& fetch);

// Whether `picture_fetch_bytes` fetches the text with its `fetch` rather than reading a file.
bool picture_fetch_is_address(std::string_view path_or_address);

// Bytes below 100 KB come back unchanged; larger ones are recompressed as JPEG at quality
// 40 (from 100 KB), 30 (from 1500 KB) or 20 (from 2000 KB), empty when undecodable.
Bytes picture_shrink_for_display(const Bytes& bytes);

// The picture in `format` (1 BMP, 2 JPEG, 3 GIF, 4 TIFF, 5 PNG) when `use_format` is set,
// else BMP; JPEG at the codec's default quality. An animation gives its longest-shown
// frame. Empty for empty or undecodable input and for a format outside 1..5.
Bytes picture_reencode(const Bytes& bytes, int format, bool use_format);

// A JPEG (default quality) of the picture stretched to width x height by area averaging.
// Empty when the picture cannot be decoded or the size is not positive.
Bytes picture_resize_jpeg(const Bytes& bytes, int width, int height, platform::SellerPort& seller = platform::quiet_port());

// The picture less the margins (pixels; bottom is taken off the bottom edge as seen),
// encoded in `format`. Margins that leave nothing keep the picture whole. Empty when
// undecodable.
Bytes picture_crop_margins(const Bytes& bytes, int left, int bottom, int right, int top,
                           int format = kFormatJpeg);

// JPEGs (default quality) of two pictures side by side or one above the other; empty
// when the heights (widths) differ or a picture cannot be decoded.
Bytes picture_join_horizontal_jpeg(const Bytes& left, const Bytes& right, platform::SellerPort& seller = platform::quiet_port());
Bytes picture_join_vertical_jpeg(const Bytes& top, const Bytes& bottom, platform::SellerPort& seller = platform::quiet_port());

// 24-bit BMP bytes of the picture turned 90 degrees clockwise; empty when undecodable.
Bytes picture_rotate_90_clockwise(const Bytes& bytes, platform::SellerPort& seller = platform::quiet_port());

}  // namespace tavrilo::picture
