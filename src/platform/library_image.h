#pragma once
// Loading a shared library that the program holds in memory, without writing it to a file
// of its own: the bytes go into an anonymous memory file (memfd_create) and the system
// loader opens that file through /proc/self/fd. The bytes are checked first, so that
// anything but a consistent ELF shared object of this machine is refused before the
// system loader reads it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrilo::platform {

// A library loaded from memory. Owned by whoever loaded it; copying the struct does not
// copy the library.
struct LibraryImage {
  void* handle = nullptr;   // the system loader's handle
  int memory_file = -1;     // the anonymous file holding the bytes
  std::uintptr_t base = 0;  // address where the image starts in memory
  std::uintptr_t entry = 0; // absolute entry point, 0 when the image has none
};

// Checks and loads the bytes; all imports are bound at once, and a missing one fails the
// load. Gives nullopt when the bytes fail the check or the system loader refuses them.
std::optional<LibraryImage> load_library_image(std::string_view image);

// The address of a symbol that the loaded image itself defines (not one of the libraries
// it imports from); 0 when there is none of that exact name.
std::uintptr_t library_image_symbol(const LibraryImage& library, const std::string& name);

// Unloads the image and resets `library`. Does nothing on an empty one.
void unload_library_image(LibraryImage& library);

}  // namespace tavrilo::platform
