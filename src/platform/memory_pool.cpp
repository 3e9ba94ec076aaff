#include "platform/memory_pool.h"

#include <malloc.h>

namespace tavrilo::platform {

void use_one_memory_pool() {
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, 1);
  // Every block of kMappedBlockBytes or more is a mapping of its own, given back to the
  // system when it is freed. The allocator otherwise raises this bound to the size of
  // every mapped block freed (up to 32 MB): a batch edit's big passing blocks (the rows
  // it changes, a backup's part, a table of lines growing) would then be cut from the
  // pool, between the list's records, and stay resident there once freed, a hole the
  // records of the next edit fit only in part, so that every edit took fresh memory.
  constexpr int kMappedBlockBytes = 1 << 20;
  mallopt(M_MMAP_THRESHOLD, kMappedBlockBytes);
  // The free end of the pool is given back once it reaches twice that, as the allocator
  // does by itself while it moves the bound.
  mallopt(M_TRIM_THRESHOLD, 2 * kMappedBlockBytes);
#endif
}

}  // namespace tavrilo::platform
