#pragma once
// The number of fields a record line splits into, counted without making the fields: an
// import of a hundred thousand records would otherwise make three and a half million
// strings only to count them.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavrilo::items {

// The number of fields item_record_split gives for `line`.
std::size_t record_field_count(std::string_view line);

// True when the line's last byte is a "|" that splits (not the trail of a character): a
// separator at the end opens no further field in the split.
bool ends_in_separator(std::string_view line);

namespace detail {

// A "|" splits unless it is the trail byte of a double-byte character. A byte below 0x80
// always ends a character, so only the run of high bytes just before a "|" matters: an
// odd run leaves a lead byte waiting for the "|". The text is looked at 64 bytes at a
// time as two bit masks (high bytes, "|" bytes); the parity of a run that reaches back
// into the previous block is carried over. Readers that have a line's bytes in registers
// anyway (the backup line decipher) count its separators as they make them.

// The separators counted so far, block by block.
struct SeparatorCount {
  std::size_t separators = 0;
  bool last_high = false;  // the previous block ended in a high byte
  bool odd_carry = false;  // the previous block ended in an odd run of high bytes

  // One block of 64 bytes (the last may be shorter, its masks without bits beyond its end).
  [[gnu::always_inline]] void block(std::uint64_t high, std::uint64_t bars) {
    // A "|" right after a low byte (or at the start) always splits; only one right after a
    // high byte needs its run counted.
    const std::uint64_t after_high = (high << 1) | (last_high ? 1 : 0);
    separators += static_cast<std::size_t>(std::popcount(bars & ~after_high));
    for (std::uint64_t doubtful = bars & after_high; doubtful != 0; doubtful &= doubtful - 1) {
      const int at = std::countr_zero(doubtful);
      // The high bytes just before `at`, counted down from at - 1.
      const int run = at == 0 ? 0 : std::countl_one(high << (64 - at));
      const bool odd = ((run & 1) != 0) != (run == at && odd_carry);
      if (!odd) ++separators;
    }
    const int tail = std::countl_one(high);
    odd_carry = tail == 64 ? odd_carry : (tail & 1) != 0;
    last_high = tail > 0;
  }

  // The fields of the line counted: one more than its separators, unless it ends in one.
  std::size_t fields(std::string_view line) const {
    if (line.empty()) return 0;
    return ends_in_separator(line) ? separators : separators + 1;
  }
};

}  // namespace detail

}  // namespace tavrilo::items
