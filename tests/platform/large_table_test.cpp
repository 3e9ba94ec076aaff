// Memory for large tables: every size gives a block that holds all its bytes, aligned for
// any slot, and a large one starts on a huge page so that the kernel can back it with them.
// Its mapping is cut from a larger one: a cut on the wrong side would show here as a
// fault on the block's last bytes, or as a block another mapping overlaps.

#include "platform/large_table.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tavrilo::platform {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

TEST(LargeTable, EverySizeHoldsItsBytesAndALargeOneStartsOnAHugePage) {
  struct Case {
    std::size_t bytes;
    bool huge_aligned;
  };
  const Case cases[] = {{64, false}, {4 * kMiB - 1, false}, {4 * kMiB, true}, {4 * kMiB + 1, true}, {9 * kMiB + 3, true}};
  std::vector<std::pair<unsigned char*, std::size_t>> held;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    auto* block = static_cast<unsigned char*>(large_table_allocate(c.bytes));
    ASSERT_NE(block, nullptr);
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    EXPECT_EQ(address % alignof(std::max_align_t), 0u);
    if (c.huge_aligned) {
      EXPECT_EQ(address % (2 * kMiB), 0u);
    }
    std::memset(block, static_cast<int>(c.bytes & 0xff), c.bytes);
    held.emplace_back(block, c.bytes);
  }
  // Every block still holds what was written to it after the others were made.
  for (const auto& [block, bytes] : held) {
    SCOPED_TRACE(bytes);
    const auto mark = static_cast<unsigned char>(bytes & 0xff);
    EXPECT_EQ(block[0], mark);
    EXPECT_EQ(block[bytes / 2], mark);
    EXPECT_EQ(block[bytes - 1], mark);
  }
  for (const auto& [block, bytes] : held) large_table_free(block, bytes);
}

TEST(LargeTable, AVectorGrowsAcrossTheLargeSizeAndKeepsItsSlots) {
  std::vector<std::uint64_t, LargeTableAllocator<std::uint64_t>> table;
  for (std::uint64_t i = 0; i < (8 * kMiB) / sizeof(std::uint64_t); ++i) table.push_back(i * 7);
  for (std::size_t i = 0; i < table.size(); i += 4099) ASSERT_EQ(table[i], i * 7);
  EXPECT_EQ(table.back(), (table.size() - 1) * 7);
}

}  // namespace
}  // namespace tavrilo::platform
