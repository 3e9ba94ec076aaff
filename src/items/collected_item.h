#pragma once
// What a site parser hands over for one collected item.

#include <string>
#include <vector>

namespace tavrilo::items {

// Where a collected item goes.
enum class CollectMode : int {
  Move = 0,              // one-key move: a record for the move list; the editor's values win
  Collect = 1,           // a record for the item list, shown in the list view
  DownloadPictures = 2,  // no record: texts and pictures go into an item folder
};

// The twenty values in the order every parser fills them. Texts are GBK and may be
// empty; lists may be empty.
struct CollectedItem {
  std::string site_name;                         // 1: first part of the item folder name
  std::string picture_extension = "jpg";         // 2: handed to the picture download
  CollectMode mode = CollectMode::Collect;       // 3
  std::string title;                             // 4: field 3
  std::string subtitle;                          // 5: field 4
  std::string description;                       // 6: field 5
  std::string price;                             // 7: field 7
  std::string tags;                              // 8: field 6, blank or "," separated
  std::string item_code;                         // 9: field 9, the item number
  std::vector<std::string> cover_pictures;       // 10: field 14
  std::vector<std::string> colour_pictures;      // 11: field 15
  std::vector<std::string> intro_pictures;       // 12: field 19, product introduction
  std::vector<std::string> detail_pictures;      // 13: field 17, workmanship details
  std::vector<std::string> effect_pictures;      // 14: field 16, wearing effect
  std::vector<std::string> style_pictures;       // 15: field 18, overall style
  std::vector<std::string> properties;           // 16: field 13, each "name:value"
  std::vector<std::string> colours;              // 17: field 10
  std::vector<std::string> sizes;                // 18: field 11
  std::string size_table_text;                   // 19: field 29
  std::vector<std::string> size_chart_pictures;  // 20: field 35
};

}  // namespace tavrilo::items
