#pragma once
// A fresh folder in memory (the system's tmpfs, /dev/shm) where there is one, else under the
// system's temporary folder; removed with everything in it when the object goes. For tests
// that make thousands of databases and whose question is not the disk's: a flush to the disk
// costs milliseconds there and nothing here.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace tavrilo::test {

class MemoryFolder {
 public:
  MemoryFolder() {
    std::error_code unlooked;
    const std::filesystem::path memory = "/dev/shm";
    const bool in_memory = std::filesystem::is_directory(memory, unlooked) && ::access(memory.c_str(), W_OK) == 0;
    std::string pattern =
        ((in_memory ? memory : std::filesystem::temp_directory_path(unlooked)) / "tavrilo-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~MemoryFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  MemoryFolder(const MemoryFolder&) = delete;
  MemoryFolder& operator=(const MemoryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tavrilo::test
