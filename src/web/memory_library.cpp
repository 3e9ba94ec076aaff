/*
 * Wraps the platform's library-image loader so that one loaded image, held in a shared pointer,
 * answers queries for its exports, entry point and base, each giving 0 before a load or after an
 * unload. A free helper then calls a found address with up to ten 32-bit arguments.
 */
#include "web/memory_library.h"

#include "platform/shared_object_check.h"

#include <algorithm>
#include <array>

namespace tavrilo::web {

bool MemoryLibrary::memory_library_load(std::string_view image) {
  // The base doubles as the loaded test, so a second load is refused rather than replacing the
  // image already held.
  if (memory_library_base() != 0) return false;
  auto loaded = platform::load_library_image(image);
  if (!loaded) return false;
  image_ = std::make_shared<platform::LibraryImage>(*loaded);
  return true;
}

void MemoryLibrary::memory_library_unload() {
  if (!image_) return;
  platform::unload_library_image(*image_);
  image_.reset();
}

std::uintptr_t MemoryLibrary::memory_library_get_export(const std::string& name) const {
  return image_ ? platform::library_image_symbol(*image_, name) : 0;
}

std::uintptr_t MemoryLibrary::memory_library_entry_point() const {
  return image_ ? image_->entry : 0;
}

std::uintptr_t MemoryLibrary::memory_library_base() const {
  return image_ ? image_->base : 0;
}

bool MemoryLibrary::memory_library_parse(std::string_view image) {
  return platform::inspect_shared_object(image).has_value();
}

std::uint32_t call_function_pointer(std::uintptr_t function,
                                    std::initializer_list<std::uint32_t> arguments) {
  // The array is value-initialised, so unused slots stay zero: the arguments {7, 9} become a call
  // f(7, 9, 0, …, 0).
  if (function == 0 || arguments.size() > 10) return 0;
  std::array<std::uint32_t, 10> a{};
  std::copy(arguments.begin(), arguments.end(), a.begin());
  // All ten are always passed; under this platform's calling convention the caller
  // clears them, so a function that takes fewer is called correctly.
  using Function = std::uint32_t (*)(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                     std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                     std::uint32_t, std::uint32_t);
  const auto f = reinterpret_cast<Function>(function);
  return f(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]);
}

}  // namespace tavrilo::web
