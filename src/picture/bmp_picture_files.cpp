// BmpPicture's file operations, apart from the rest so that the picture classes build
// without the filesystem layer.

#include "picture/bmp_picture.h"

#include "platform/paths.h"
#include "platform/program_folder.h"

namespace tavrilo::picture {

bool BmpPicture::load_file(const std::string& path) {
  if (path.empty()) return false;
  const auto contents = platform::read_file(platform::fs_path(path));
  if (!contents) return false;
  return load_any(Bytes(contents->begin(), contents->end()));
}

bool BmpPicture::save_file(const std::string& path, const std::string& format) const {
  Bytes bytes;
  if (path.empty() || !save_bytes(bytes, format)) return false;
  // An empty picture, or one the encoder could not write, is not saved as an empty file
  // that reads as a success.
  if (bytes.empty()) return false;
  return platform::write_file_atomically(platform::fs_path(path),
                                         std::string(bytes.begin(), bytes.end()));
}

}  // namespace tavrilo::picture
