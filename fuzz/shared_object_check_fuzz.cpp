// The check that stands between outside bytes and the system loader must itself read any
// bytes safely.
#include "platform/shared_object_check.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavrilo::platform::inspect_shared_object(
      std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
