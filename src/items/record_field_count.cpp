/*
 * Counts the fields of a record line by counting the "|" bytes that split it, without making the
 * fields. Each block of 64 bytes becomes two bit masks, one for high bytes and one for "|" bytes.
 * Where the build allows, these masks are built with AVX2 when the processor reports it at run
 * time, otherwise with SSE2, otherwise byte by byte. detail::SeparatorCount turns each block's
 * masks into splitting separators and carries across blocks whether the next byte is a trail;
 * ends_in_separator settles whether a final "|" opens a field.
 */
#include "items/record_field_count.h"

#include "items/item_record.h"
#include "platform/cpu_features.h"

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace tavrilo::items {

namespace {

constexpr char kSeparatorByte = kFieldSeparator[0];
// The separator must be one byte below 0x80, so it never sets a bit in the high mask and only the
// trail test can cancel it.
static_assert(kFieldSeparator.size() == 1 && static_cast<unsigned char>(kSeparatorByte) < 0x80);

// The whole blocks of 64 bytes, then the rest (when the text has 64 bytes) as the end of
// the last 64 bytes; gives where the bytes not yet looked at begin. `masks` gives the two
// masks of the 64 bytes at a place.
template <typename Masks>
[[gnu::always_inline]] inline std::size_t count_blocks_with(const unsigned char* bytes, std::size_t size, detail::SeparatorCount& count,
                                     Masks masks) {
  std::size_t base = 0;
  std::uint64_t high = 0;
  std::uint64_t bars = 0;
  for (; base + 64 <= size; base += 64) {
    masks(bytes + base, high, bars);
    count.block(high, bars);
  }
  // A tail shorter than 64 bytes is read as the line's last 64 bytes and shifted down past the
  // bytes already counted. With 100 bytes the tail is read from 36, seen is 28, and the shift
  // keeps bits 0 to 35 for bytes 64 to 99, with zeros above them as in a short block.
  if (base < size && size >= 64) {
    masks(bytes + size - 64, high, bars);
    const std::size_t seen = 64 - (size - base);  // bytes counted already
    count.block(high >> seen, bars >> seen);
    base = size;
  }
  return base;
}

#if defined(__SSE2__)
inline void block_masks(const unsigned char* at, std::uint64_t& high, std::uint64_t& bars) {
  const __m128i bar = _mm_set1_epi8(kSeparatorByte);
  high = 0;
  bars = 0;
  for (int part = 0; part < 4; ++part) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * part));
    high |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(chunk))) << (16 * part);
    bars |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, bar))))
            << (16 * part);
  }
}
#endif

std::size_t count_blocks(const unsigned char* bytes, std::size_t size, detail::SeparatorCount& count) {
#if defined(__SSE2__)
  return count_blocks_with(bytes, size, count, block_masks);
#else
  // Without SSE2 no block is counted here, and the byte loop in record_field_count does the whole
  // line.
  return 0;
#endif
}

#if defined(__x86_64__) && defined(__GNUC__)
#define TAVRILO_COUNT_AVX2 1
__attribute__((target("avx2,popcnt"))) inline void block_masks_avx2(const unsigned char* at, std::uint64_t& high,
                                                                    std::uint64_t& bars) {
  const __m256i bar = _mm256_set1_epi8(kSeparatorByte);
  const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
  const auto mask = [](int bits) { return static_cast<std::uint64_t>(static_cast<std::uint32_t>(bits)); };
  high = mask(_mm256_movemask_epi8(first)) | mask(_mm256_movemask_epi8(second)) << 32;
  bars = mask(_mm256_movemask_epi8(_mm256_cmpeq_epi8(first, bar))) |
         mask(_mm256_movemask_epi8(_mm256_cmpeq_epi8(second, bar))) << 32;
}

// count_blocks with the wider registers and the bit-count instruction, where the processor
// has them.
__attribute__((target("avx2,popcnt"))) std::size_t count_blocks_avx2(const unsigned char* bytes, std::size_t size,
                                                                     detail::SeparatorCount& count) {
  return count_blocks_with(bytes, size, count, block_masks_avx2);
}
#endif

}  // namespace

bool ends_in_separator(std::string_view line) {
  if (line.empty() || line.back() != kSeparatorByte) return false;
  std::size_t run = 0;
  while (run + 1 < line.size() && static_cast<unsigned char>(line[line.size() - 2 - run]) >= 0x80) ++run;
  return run % 2 == 0;
}

std::size_t record_field_count(std::string_view line) {
  if (line.empty()) return 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
  detail::SeparatorCount count;
#if defined(TAVRILO_COUNT_AVX2)
  std::size_t base = platform::cpu_has_avx2() ? count_blocks_avx2(bytes, line.size(), count) : count_blocks(bytes, line.size(), count);
#else
  std::size_t base = count_blocks(bytes, line.size(), count);
#endif
  // With a vector pass, only a line under 64 bytes reaches here with bytes left, since the pass
  // covers the tail of a longer line. Without one, this loop builds the same masks 64 bytes at a
  // time.
  while (base < line.size()) {
    std::uint64_t high = 0;
    std::uint64_t bars = 0;
    const std::size_t end = std::min(line.size(), base + 64);
    for (std::size_t i = base; i < end; ++i) {
      high |= static_cast<std::uint64_t>(bytes[i] >= 0x80) << (i - base);
      bars |= static_cast<std::uint64_t>(bytes[i] == static_cast<unsigned char>(kSeparatorByte)) << (i - base);
    }
    count.block(high, bars);
    base = end;
  }
  return count.fields(line);
}

}  // namespace tavrilo::items
