/*
 * Creates a uniquely named folder with mkdtemp and removes its whole tree on destruction. path_
 * stays empty when creation failed.
 */
#include "support/temp_folder.h"

#include <cstdlib>
#include <string>

namespace tavrilo::test {

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tavrilo-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

}  // namespace tavrilo::test
