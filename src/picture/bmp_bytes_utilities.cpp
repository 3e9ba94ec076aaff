// BmpBytes: numbers held as little-endian bytes, an integer list without repeats and
// reversed bytes.

#include <algorithm>

#include "picture/bmp_bytes.h"

namespace tavrilo::picture {
namespace {

// Pads both buffers to four bytes (they stay padded) and tells which operand the first
// differing byte, from the most significant, picks; equal numbers pick a.
template <typename Pick>
std::vector<std::uint8_t> compare_bytes(std::vector<std::uint8_t>& a, std::vector<std::uint8_t>& b,
                                        Pick pick_a) {
  const std::size_t la = a.size();
  const std::size_t lb = b.size();
  if (a.size() < 4) a.resize(4, 0);
  if (b.size() < 4) b.resize(4, 0);
  bool take_a = true;
  for (int k = 3; k >= 0; --k) {
    if (a[static_cast<std::size_t>(k)] != b[static_cast<std::size_t>(k)]) {
      take_a = pick_a(a[static_cast<std::size_t>(k)], b[static_cast<std::size_t>(k)]);
      break;
    }
  }
  // The chosen operand as it was passed in.
  return take_a ? std::vector<std::uint8_t>(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(la))
                : std::vector<std::uint8_t>(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(lb));
}

}  // namespace

std::vector<std::uint8_t> BmpBytes::bytes_max(std::vector<std::uint8_t>& a,
                                              std::vector<std::uint8_t>& b) {
  return compare_bytes(a, b, [](std::uint8_t x, std::uint8_t y) { return x > y; });
}

std::vector<std::uint8_t> BmpBytes::bytes_min(std::vector<std::uint8_t>& a,
                                              std::vector<std::uint8_t>& b) {
  return compare_bytes(a, b, [](std::uint8_t x, std::uint8_t y) { return x < y; });
}

std::int32_t BmpBytes::int_array_add_unique(std::vector<std::int32_t>& list, std::int32_t value) {
  // A byte match that starts inside an element does not count, so the value is present
  // exactly when an element equals it.
  if (std::find(list.begin(), list.end(), value) != list.end()) return 0;
  list.push_back(value);
  return 1;
}

std::vector<std::uint8_t> BmpBytes::bytes_reverse(std::span<const std::uint8_t> bytes) {
  return {bytes.rbegin(), bytes.rend()};
}

}  // namespace tavrilo::picture
