#pragma once
// Memory for large tables of open addressing (the publish record's indexes: tens of
// megabytes in a big seller's record). A table is made whole at once and its slots are
// touched at random: in pages of 4 KiB a table of 128 MB is 32,768 page faults as it is
// made, which on a virtual machine cost more than all its look-ups and inserts. A table
// of 4 MiB or more is mapped on its own, aligned for huge pages and offered to the kernel
// for them (transparent huge pages in their "madvise" mode); the kernel may refuse, and
// the table is then in ordinary pages. Smaller tables come from the C library's pool.
//
// Needs: the POSIX mapping calls. Offers: an allocator for std::vector.

#include <cstddef>

namespace tavrilo::platform {

// `bytes` of memory aligned for any table slot; std::bad_alloc when the system has none.
void* large_table_allocate(std::size_t bytes);
// Gives back what large_table_allocate gave for the same `bytes`.
void large_table_free(void* table, std::size_t bytes) noexcept;

template <typename T>
struct LargeTableAllocator {
  using value_type = T;
  LargeTableAllocator() = default;
  template <typename U>
  LargeTableAllocator(const LargeTableAllocator<U>&) noexcept {}
  T* allocate(std::size_t count) { return static_cast<T*>(large_table_allocate(count * sizeof(T))); }
  void deallocate(T* table, std::size_t count) noexcept { large_table_free(table, count * sizeof(T)); }
  friend bool operator==(const LargeTableAllocator&, const LargeTableAllocator&) { return true; }
};

}  // namespace tavrilo::platform
