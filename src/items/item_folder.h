#pragma once
// The item folders of the picture-download mode, kept by the collection side.

#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::items {

class ItemFolderWriter {
 public:
  virtual ~ItemFolderWriter() = default;

  // The title without the characters a folder name cannot hold.
  virtual std::string item_folder_name_clean(std::string_view title) = 0;
  // Creates picture_save_folder + name with every missing level.
  virtual void item_folder_create(const std::string& name) = 0;
  // Writes text + CR LF as 商品信息.txt into the folder, replacing an older file.
  virtual void item_folder_write_info(const std::string& name, const std::string& text) = 0;
  // Downloads the pictures as folder_prefix + 1.jpg, folder_prefix + 2.jpg, ...
  virtual void item_folder_download_group(const std::vector<std::string>& pictures,
                                          const std::string& folder_prefix,
                                          const std::string& extension) = 0;
};

}  // namespace tavrilo::items
