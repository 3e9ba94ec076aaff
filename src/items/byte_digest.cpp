/*
 * Computes the 64-bit digest declared in byte_digest.h. add feeds bytes through a 32-byte pending
 * buffer and folds each full 32-byte stripe into four 64-bit lanes, so where the input is cut
 * between calls never changes the result. value combines the lanes only once a stripe has been
 * folded, adds the total length, mixes in the pending tail, and finishes with a shift-and-multiply
 * avalanche. value reads the state without changing it, so adding may go on afterwards.
 */
#include "items/byte_digest.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tavrilo::items {
namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ULL;

// Words are read little-endian whatever the host order, so the same bytes give the same digest on
// any host.
std::uint64_t digest_read64(const unsigned char* bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

std::uint32_t digest_read32(const unsigned char* bytes) {
  std::uint32_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
  return word;
}

std::uint64_t digest_round(std::uint64_t lane, std::uint64_t word) {
  return std::rotl(lane + word * kPrime2, 31) * kPrime1;
}

std::uint64_t digest_merge(std::uint64_t hash, std::uint64_t lane) {
  return (hash ^ digest_round(0, lane)) * kPrime1 + kPrime4;
}

void digest_stripe(std::uint64_t (&lanes)[4], const unsigned char* bytes) {
  for (int i = 0; i < 4; ++i) lanes[i] = digest_round(lanes[i], digest_read64(bytes + 8 * i));
}

}  // namespace

void ByteDigest::add(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t left = text.size();
  total_ += left;
  // Bytes left from an earlier call complete the pending stripe first; 20 pending plus 5 new makes
  // 25, which is still short, so they are only stored.
  if (pending_size_ > 0) {
    const std::size_t take = std::min(left, kStripe - pending_size_);
    std::memcpy(pending_ + pending_size_, bytes, take);
    pending_size_ += take;
    bytes += take;
    left -= take;
    if (pending_size_ < kStripe) return;
    digest_stripe(lanes_, pending_);
    pending_size_ = 0;
  }
  for (; left >= kStripe; bytes += kStripe, left -= kStripe) digest_stripe(lanes_, bytes);
  // Fewer than 32 bytes remain here; they wait for the next add or for value.
  std::memcpy(pending_, bytes, left);
  pending_size_ = left;
}

std::uint64_t ByteDigest::value() const {
  std::uint64_t hash = 0;
  // Below 32 bytes in total no stripe was folded, so the lanes still hold their start values and
  // are skipped.
  if (total_ >= kStripe) {
    hash = std::rotl(lanes_[0], 1) + std::rotl(lanes_[1], 7) + std::rotl(lanes_[2], 12) + std::rotl(lanes_[3], 18);
    for (const std::uint64_t lane : lanes_) hash = digest_merge(hash, lane);
  } else {
    hash = kPrime5;
  }
  hash += total_;
  // A local cursor keeps pending_ intact; 13 pending bytes go as one 8-byte, one 4-byte and one
  // single-byte step.
  const unsigned char* bytes = pending_;
  std::size_t left = pending_size_;
  for (; left >= 8; bytes += 8, left -= 8) hash = std::rotl(hash ^ digest_round(0, digest_read64(bytes)), 27) * kPrime1 + kPrime4;
  if (left >= 4) {
    hash = std::rotl(hash ^ (digest_read32(bytes) * kPrime1), 23) * kPrime2 + kPrime3;
    bytes += 4;
    left -= 4;
  }
  for (; left > 0; ++bytes, --left) hash = std::rotl(hash ^ (*bytes * kPrime5), 11) * kPrime1;
  hash ^= hash >> 33;
  hash *= kPrime2;
  hash ^= hash >> 29;
  hash *= kPrime3;
  hash ^= hash >> 32;
  return hash;
}

}  // namespace tavrilo::items
