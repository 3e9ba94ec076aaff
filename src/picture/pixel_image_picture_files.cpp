// PixelImage: picture files of any common format, brought to their 24-bit BMP form in
// memory by the picture codec (no temporary file, so calls on different threads never
// share one).

#include <algorithm>
#include <cctype>

#include "picture/decoded_steps.h"
#include "picture/picture_codec.h"
#include "picture/pixel_image.h"
#include "platform/program_folder.h"

namespace tavrilo::picture {
namespace {

bool ends_in_bmp(const std::filesystem::path& path) {
  std::string text = path.string();
  if (text.size() < 4) return false;
  text = text.substr(text.size() - 4);
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text == ".bmp";
}

// The file as a 24-bit BMP; empty when it cannot be read or decoded.
Bytes converted_bmp24(const std::filesystem::path& path) {
  const auto contents = platform::read_file(path);
  if (!contents) return {};
  const auto decoded = decode_picture(
      {reinterpret_cast<const std::uint8_t*>(contents->data()), contents->size()});
  if (!decoded) return {};
  return encode_picture(steps::flatten(*decoded), kFormatBmp, std::nullopt);
}

}  // namespace

bool PixelImage::load_picture_file(const std::filesystem::path& path) {
  if (ends_in_bmp(path)) return load_bmp_file_any_depth(path);
  const bool loaded = read_bmp24(converted_bmp24(path));
  frequency_domain_ = 0;
  return loaded;
}

bool PixelImage::paste_picture_file(const std::filesystem::path& path, int row_offset,
                                    int column_offset) {
  if (ends_in_bmp(path)) return paste_bmp_file(path, row_offset, column_offset);
  return paste_bmp_bytes(converted_bmp24(path), row_offset, column_offset);
}

}  // namespace tavrilo::picture
