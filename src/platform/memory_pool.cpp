#include "platform/memory_pool.h"

#include <malloc.h>

namespace tavrilo::platform {

void use_one_memory_pool() {
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace tavrilo::platform
