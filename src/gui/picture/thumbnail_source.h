#pragma once
// Where a thumbnail grid gets its pictures: a source gives the bytes to show for a cell's
// path or address. Sources are called on the grid's loader thread, one picture at a time,
// so they never touch a widget.

#include "picture/picture_format.h"
#include "picture/picture_routines.h"

#include <QByteArray>
#include <QImage>

#include <string>

namespace tavrilo::gui {

class ThumbnailSource {
 public:
  virtual ~ThumbnailSource() = default;
  // The bytes of the picture at `path_or_address` (GBK) as the cell shows them; empty
  // bytes leave the cell blank. Called on the loader thread.
  virtual picture::Bytes thumbnail_bytes(const std::string& path_or_address) = 0;
};

// The address a thumbnail or preview is fetched from: every "\" becomes "/", and for a web
// address (what picture_fetch_bytes fetches rather than reads) every ".JPG" becomes
// ".jpg". A local file keeps its letter case, since file names that differ only by case
// are different files here.
std::string thumbnail_address(const std::string& path_or_address);

// The pictures' own bytes made lighter for display: fetched through `fetch` (web
// addresses) or read from disk, then re-encoded at a lower JPEG quality when large.
class FetchThumbnailSource final : public ThumbnailSource {
 public:
  explicit FetchThumbnailSource(picture::PictureFetch fetch) : fetch_(std::move(fetch)) {}
  picture::Bytes thumbnail_bytes(const std::string& path_or_address) override;

 private:
  picture::PictureFetch fetch_;
};

// What a canvas of `width` x `height` shows of the encoded picture: the picture at its own
// size, centred, so a larger picture gives its middle part. Only that part is decoded
// where the format allows it and only that part is kept. A null image for bytes that do
// not decode.
QImage thumbnail_image(const picture::Bytes& bytes, int width, int height);

// A thumbnail as a grid keeps it: a JPEG of a few kilobytes instead of some 57 KB of
// pixels, so thousands of cells cost little memory; empty for a null image. Unpacked
// again only for the cells in view.
QByteArray thumbnail_pack(const QImage& image);
QImage thumbnail_unpack(const QByteArray& packed);

}  // namespace tavrilo::gui
