#pragma once
// A shared library that the program holds as bytes in memory, loaded without a file of
// its own, with its exported functions found by name.

#include "platform/library_image.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace tavrilo::web {

class MemoryLibrary {
 public:
  MemoryLibrary() = default;

  // Loads the image. False when an image is already loaded, when the bytes are not an
  // ELF shared object of this machine, or when the system loader refuses it (an import
  // that cannot be bound, among others). The caller keeps the bytes.
  bool memory_library_load(std::string_view image);

  // Unloads the image (its finalisers run); the libraries it imported stay loaded.
  void memory_library_unload();

  // The address of the function of that exact name that the image exports; 0 when
  // nothing is loaded or the image has no such export.
  std::uintptr_t memory_library_get_export(const std::string& name) const;

  // The image's entry point; 0 when nothing is loaded or the image names none.
  std::uintptr_t memory_library_entry_point() const;

  // Where the image starts in memory; 0 when nothing is loaded.
  std::uintptr_t memory_library_base() const;

  // True when the bytes hold an image that the load would hand to the system loader.
  static bool memory_library_parse(std::string_view image);

 private:
  // Copies of an object share the loaded image, so that an unload through any of them
  // leaves none pointing at released memory. Destroying the objects leaves the image
  // loaded: the addresses taken from it stay valid for the life of the process.
  std::shared_ptr<platform::LibraryImage> image_;
};

// Calls a function at `function` with up to ten 32-bit arguments, missing ones passed as
// 0, and gives its 32-bit result. Gives 0 without calling when `function` is 0 or more
// than ten arguments are given.
std::uint32_t call_function_pointer(std::uintptr_t function,
                                    std::initializer_list<std::uint32_t> arguments = {});

}  // namespace tavrilo::web
