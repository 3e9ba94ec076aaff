/*
 * Takes one directory entry out of the bytes of an .ico file, and rebuilds its picture as a
 * standalone one-entry .ico file. tray_icon_from_ico_bytes checks the header, the entry's place
 * and the image's size and offset against the buffer before copying anything. The entry's first
 * eight bytes are kept so that as_ico_file can write them back with a new size and offset.
 */
#include "app/ico_entry.h"

#include <cstdint>

namespace tavrilo::app {
namespace {

// The caller keeps at + width within the bytes. For example, 0x10 0x02 reads as 0x0210 = 528.
std::uint32_t read_le(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

void write_le(std::string& out, std::uint32_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

constexpr std::size_t kHeaderBytes = 6;
constexpr std::size_t kEntryBytes = 16;

}  // namespace

std::optional<IcoEntry> tray_icon_from_ico_bytes(std::string_view bytes, std::size_t n) {
  if (bytes.size() < kHeaderBytes) return std::nullopt;
  // Reserved 0, type 1 (icon), then the count of entries.
  if (read_le(bytes, 0, 2) != 0 || read_le(bytes, 2, 2) != 1) return std::nullopt;
  const std::size_t count = read_le(bytes, 4, 2);
  // A count of 0 turns away every n.
  if (n >= count) return std::nullopt;
  const std::size_t at = kHeaderBytes + kEntryBytes * n;
  // Entry n = 1 starts at byte 22, so it needs at least 38 bytes.
  if (at + kEntryBytes > bytes.size()) return std::nullopt;
  const std::size_t size = read_le(bytes, at + 8, 4);
  const std::size_t offset = read_le(bytes, at + 12, 4);
  // Checking size against bytes.size() - offset, after offset is known to be in range, keeps
  // offset + size from wrapping.
  if (size == 0 || offset > bytes.size() || size > bytes.size() - offset) return std::nullopt;
  IcoEntry entry;
  entry.width = static_cast<unsigned char>(bytes[at]);
  entry.height = static_cast<unsigned char>(bytes[at + 1]);
  entry.image.assign(bytes.substr(offset, size));
  entry.image_entry_.assign(bytes.substr(at, 8));
  return entry;
}

// The one entry's image starts at 22 = 6 + 16, so a 100-byte image gives a file of 122 bytes.
std::string IcoEntry::as_ico_file() const {
  std::string file;
  write_le(file, 0, 2);
  write_le(file, 1, 2);
  write_le(file, 1, 2);
  std::string head = image_entry_;
  head.resize(8, '\0');
  file += head;
  write_le(file, static_cast<std::uint32_t>(image.size()), 4);
  write_le(file, static_cast<std::uint32_t>(kHeaderBytes + kEntryBytes), 4);
  file += image;
  return file;
}

}  // namespace tavrilo::app
