#pragma once
// Reading one picture out of an .ico file for the tray icon: the 16-byte directory entry
// n stands at byte 6 + 16 n (width, height, colour count, reserved, planes, bit count,
// image size, image offset; little-endian). Every size and offset is checked against the
// file before use.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavrilo::app {

struct IcoEntry {
  int width = 0;   // as the entry gives it (0 stands for 256)
  int height = 0;
  std::string image;  // the image's bytes (a PNG or a headerless BMP)
  // The image alone as a one-entry .ico file, which the platform's icon reader takes.
  std::string as_ico_file() const;

  // The entry's first 8 bytes (size, colours, planes, bit count), kept for as_ico_file.
  std::string image_entry_;
};

// Entry `n` (from 0) of the .ico bytes; nothing when the file is no icon file, holds no
// such entry, or the entry's image lies outside the file.
std::optional<IcoEntry> tray_icon_from_ico_bytes(std::string_view bytes, std::size_t n = 0);

}  // namespace tavrilo::app
