#pragma once
// The item folders of the picture-download mode: one folder per item under the picture
// save folder, holding 商品信息.txt (the item's name, description and tags) and every
// collected picture as a JPEG named by its group and number ("封面图1.jpg", ...).
//
// Two items never share a folder: when the folder an item asks for exists already (an
// earlier item with the same Chinese title characters, or with none), the item gets the
// name with "-2", "-3", ... added. Folder names come from page text, so each is kept to one
// level inside the picture save folder.

#include "collect/collect_observer.h"
#include "items/item_folder.h"
#include "picture/picture_routines.h"

#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::collect {

inline constexpr std::string_view kItemInfoFileName = "商品信息.txt";
inline constexpr int kItemPictureQuality = 100;

class ItemFolders final : public items::ItemFolderWriter {
 public:
  // `picture_save_folder`: where item folders are made (GBK, with or without a trailing
  // separator). `local_picture_folder`: the program's temporary picture folder; a picture
  // entry that is no web address is read only when it lies inside it, since only the
  // program writes there. `fetch` downloads a picture address; `observer` shows the
  // download and keeps the seller's windows alive between two pictures; `stop` ends a
  // download between two pictures.
  ItemFolders(std::string picture_save_folder, std::string local_picture_folder, picture::PictureFetch fetch,
              CollectObserver& observer, std::stop_token stop = {});

  // The title without \ / : ? " < > | * blanks, "-", "#", "（", "）", "(" and ")".
  std::string item_folder_name_clean(std::string_view title) override;
  // Creates the item's folder (and the picture save folder when missing). A folder of that
  // name that exists already is left alone: the item gets a new one with a suffix. A
  // failure is not reported; the writes that follow then do nothing.
  void item_folder_create(const std::string& name) override;
  // Writes text + CR LF as 商品信息.txt into the folder created for `name`.
  void item_folder_write_info(const std::string& name, const std::string& text) override;
  // Saves picture i of the list as JPEG (quality 100) named group + i + ".jpg" in the
  // folder created for the name before the last "\" of `folder_prefix`; the group is what
  // follows it. A picture that cannot be fetched or decoded leaves a gap in the numbers.
  // `extension` is not read: every file is a ".jpg".
  void item_folder_download_group(const std::vector<std::string>& pictures, const std::string& folder_prefix,
                                  const std::string& extension) override;

  // The folder (GBK path) made for a name given to item_folder_create; empty when none.
  std::string folder_of(const std::string& name) const;

 private:
  picture::Bytes picture_bytes(const std::string& entry) const;

  std::string picture_save_folder_;
  std::string local_picture_folder_;
  picture::PictureFetch fetch_;
  CollectObserver& observer_;
  std::stop_token stop_;

  mutable std::mutex lock_;
  std::map<std::string, std::string> folders_;  // name asked for -> folder made
};

// A name made safe as one folder level: separators and control characters dropped (a GBK
// character whose second byte is 0x5C is kept whole), and a name of dots alone, or nothing,
// gets a "_" in front.
std::string item_folder_level(std::string_view name);

// Whether a path (GBK) lies inside a folder (GBK), after "." and ".." are resolved.
bool path_inside_folder(std::string_view path, std::string_view folder);

}  // namespace tavrilo::collect
