#pragma once
// A 64-bit digest of a run of bytes fed in parts of any size (the xxHash64 mixing): the
// same bytes give the same digest however they were cut into parts. It tells whether a
// file still holds the bytes read from it before, at memory speed; it is no defence
// against a change made to collide.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavrilo::items {

class ByteDigest {
 public:
  void add(std::string_view bytes);
  // The digest of every byte added so far; more may be added afterwards.
  std::uint64_t value() const;
  std::uint64_t size() const { return total_; }

 private:
  static constexpr std::size_t kStripe = 32;
  std::uint64_t lanes_[4] = {0x60EA27EEADC0B5D6ULL, 0xC2B2AE3D27D4EB4FULL, 0, 0x61C8864E7A143579ULL};
  unsigned char pending_[kStripe] = {};
  std::size_t pending_size_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace tavrilo::items
