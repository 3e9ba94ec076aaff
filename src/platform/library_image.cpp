#include "platform/library_image.h"

#include "platform/shared_object_check.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace tavrilo::platform {

std::optional<LibraryImage> load_library_image(std::string_view image) {
  const auto facts = inspect_shared_object(image);
  if (!facts) return std::nullopt;

  const int fd = memfd_create("tavrilo-library", MFD_CLOEXEC);
  if (fd < 0) return std::nullopt;
  for (std::size_t written = 0; written < image.size();) {
    const ssize_t n = write(fd, image.data() + written, image.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      return std::nullopt;
    }
    written += static_cast<std::size_t>(n);
  }

  // The system loader knows a library by its path: should a library that could not be
  // unloaded still go by this file's path, opening it would give that one back.
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (void* stale = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) {
    dlclose(stale);
    close(fd);
    return std::nullopt;
  }
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    dlerror();  // clear the message, nobody reads it
    close(fd);
    return std::nullopt;
  }
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) {
    dlclose(handle);
    close(fd);
    return std::nullopt;
  }
  const std::uintptr_t bias = map->l_addr;
  LibraryImage library;
  library.handle = handle;
  library.memory_file = fd;
  library.base = bias + facts->lowest_vaddr;
  library.entry = facts->entry != 0 ? bias + facts->entry : 0;
  return library;
}

std::uintptr_t library_image_symbol(const LibraryImage& library, const std::string& name) {
  if (!library.handle) return 0;
  void* address = dlsym(library.handle, name.c_str());
  if (!address) {
    dlerror();
    return 0;
  }
  // dlsym also searches the libraries the image imports from; only the image's own
  // symbols count.
  Dl_info info;
  link_map* owner = nullptr;
  link_map* own = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0 ||
      dlinfo(library.handle, RTLD_DI_LINKMAP, &own) != 0 || owner != own) {
    return 0;
  }
  return reinterpret_cast<std::uintptr_t>(address);
}

void unload_library_image(LibraryImage& library) {
  if (!library.handle) return;
  const std::string path = "/proc/self/fd/" + std::to_string(library.memory_file);
  dlclose(library.handle);
  // A library that stays loaded (one marked not to be unloaded) keeps its path; its
  // file stays open, so that no later memory file gets the same number and path.
  if (void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) {
    dlclose(still);
  } else {
    close(library.memory_file);
  }
  library = LibraryImage{};
}

}  // namespace tavrilo::platform
