#include "gui/picture/thumbnail_source.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>

namespace tavrilo::gui {

namespace {

// High enough that the thumbnail looks as its picture does.
constexpr int kPackQuality = 90;

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string thumbnail_address(const std::string& path_or_address) {
  std::string address = path_or_address;
  replace_all(address, "\\", "/");
  // The same test as picture_fetch_bytes: what it fetches is a web address.
  if (address.find("http") != std::string::npos) replace_all(address, ".JPG", ".jpg");
  return address;
}

picture::Bytes FetchThumbnailSource::thumbnail_bytes(const std::string& path_or_address) {
  const picture::Bytes bytes = picture::picture_fetch_bytes(thumbnail_address(path_or_address), fetch_);
  if (bytes.empty()) return {};
  return picture::picture_shrink_for_display(bytes);
}

QImage thumbnail_image(const picture::Bytes& bytes, int width, int height) {
  if (bytes.empty() || width <= 0 || height <= 0) return {};
  QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) return {};
  if (static_cast<std::int64_t>(size.width()) * size.height() > picture::kMaxPicturePixels) return {};
  // The middle part that the canvas shows; a smaller picture is shown whole.
  const QRect middle((size.width() - std::min(size.width(), width)) / 2,
                     (size.height() - std::min(size.height(), height)) / 2, std::min(size.width(), width),
                     std::min(size.height(), height));
  const bool clipped = reader.supportsOption(QImageIOHandler::ClipRect);
  if (clipped) reader.setClipRect(middle);
  QImage image = reader.read();
  if (image.isNull()) return {};
  if (!clipped) image = image.copy(middle);
  if (image.hasAlphaChannel()) {
    // Transparent parts show the canvas's white, as they would on the canvas itself.
    QImage opaque(image.size(), QImage::Format_RGB888);
    opaque.fill(Qt::white);
    QPainter painter(&opaque);
    painter.drawImage(0, 0, image);
    return opaque;
  }
  // Three bytes a pixel: a grid of thousands of thumbnails keeps only what it shows.
  return image.convertToFormat(QImage::Format_RGB888);
}

QByteArray thumbnail_pack(const QImage& image) {
  if (image.isNull()) return {};
  QByteArray packed;
  QBuffer buffer(&packed);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "JPEG");
  writer.setQuality(kPackQuality);
  if (!writer.write(image)) return {};
  return packed;
}

QImage thumbnail_unpack(const QByteArray& packed) {
  if (packed.isEmpty()) return {};
  return QImage::fromData(packed, "JPEG");
}

}  // namespace tavrilo::gui
