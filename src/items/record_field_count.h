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

// A "|" splits unless it is the trail byte of a double-byte character: a high byte (0x80
// or more) that is not itself a trail begins a character and takes the next byte, whatever
// it is, as its trail. So in a run of high bytes every second byte leads, counted from the
// run's start, and the byte after a run of odd length is a trail. The text is looked at
// 64 bytes at a time as two bit masks (high bytes, "|" bytes) and the trails of all 64
// found at once, without a branch: the bytes after a lead at an even distance from its
// run's start are the trails, and adding a run to its own first bit carries the bit past
// the run's end, which tells the runs that start on an odd bit (whose sense flips) from
// the others. Whether the next block's first byte is a trail is carried over. Readers that
// have a line's bytes in registers anyway (the backup line decipher) count its separators
// as they make them.

// The separators counted so far, block by block.
struct SeparatorCount {
  std::size_t separators = 0;
  std::uint64_t trail_next = 0;  // 1 when the next block's first byte is a trail
  std::uint64_t last_separators = 0;  // the separators of the latest block, as a mask

  // One block of 64 bytes (the last may be shorter, its masks without bits beyond its end).
  [[gnu::always_inline]] void block(std::uint64_t high, std::uint64_t bars) {
    constexpr std::uint64_t even = 0x5555555555555555;
    // A high byte that is a trail leads nothing.
    const std::uint64_t leads = high & ~trail_next;
    // Bytes right after one that may lead: trails when that one does.
    const std::uint64_t after_lead = leads << 1 | trail_next;
    // The runs that start on an odd bit, added to their first bits, carry past their ends
    // and leave the bits of the runs that start on an even bit; the trails are the odd
    // bits after a lead in those, the even bits after a lead in the others. A carry out of
    // the last bit is a lead there.
    const std::uint64_t odd_starts = leads & ~even & ~after_lead;
    std::uint64_t even_runs = 0;
    trail_next = __builtin_add_overflow(odd_starts, leads, &even_runs) ? 1 : 0;
    const std::uint64_t trails = (even ^ (even_runs << 1)) & after_lead;
    last_separators = bars & ~trails;
    separators += static_cast<std::size_t>(std::popcount(last_separators));
  }

  // The fields of the line counted: one more than its separators, unless it ends in one.
  std::size_t fields(std::string_view line) const {
    if (line.empty()) return 0;
    return ends_in_separator(line) ? separators : separators + 1;
  }

  // The same for a line of `size` bytes counted to its end, without looking at the line
  // again (a line just written may not be readable yet without waiting for its stores).
  std::size_t fields_of_counted(std::size_t size) const {
    if (size == 0) return 0;
    const bool ends_in_one = ((last_separators >> ((size - 1) % 64)) & 1) != 0;
    return ends_in_one ? separators : separators + 1;
  }
};

}  // namespace detail

}  // namespace tavrilo::items
