// CodecImage's file operations, apart from the rest so that the codec builds without
// the filesystem layer.

#include "picture/codec_image.h"

#include "platform/paths.h"
#include "platform/program_folder.h"

namespace tavrilo::picture {

bool CodecImage::load_file(const std::string& path) {
  clear();
  if (path.empty()) return false;
  const auto contents = platform::read_file(platform::fs_path(path));
  if (!contents) return false;
  return load_bytes(Bytes(contents->begin(), contents->end()));
}

bool CodecImage::save_file(const std::string& path, int format, int quality,
                           bool quality_given) const {
  if (!image_ || path.empty()) return false;
  const Bytes bytes = encode(format, quality, quality_given);
  if (bytes.empty()) return false;
  return platform::write_file_atomically(platform::fs_path(path),
                                         std::string(bytes.begin(), bytes.end()));
}

}  // namespace tavrilo::picture
