#include "platform/large_table.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace tavrilo::platform {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a table is left to the C library: a huge page would be half empty.
constexpr std::size_t kLargeTable = std::size_t{4} << 20;

std::size_t whole_huge_pages(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

}  // namespace

void* large_table_allocate(std::size_t bytes) {
  if (bytes < kLargeTable) return ::operator new(bytes);
  const std::size_t size = whole_huge_pages(bytes);
  // One huge page more than the table, so that an aligned start lies within; the rest is
  // given back at once.
  void* mapped = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) ::munmap(mapped, aligned - start);
  const std::uintptr_t end = start + size + kHugePage;
  if (end > aligned + size) ::munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
  // A refusal (a kernel without them, or with them off) leaves ordinary pages.
  ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void large_table_free(void* table, std::size_t bytes) noexcept {
  if (table == nullptr) return;
  if (bytes < kLargeTable) {
    ::operator delete(table);
    return;
  }
  ::munmap(table, whole_huge_pages(bytes));
}

}  // namespace tavrilo::platform
