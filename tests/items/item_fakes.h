#pragma once
// Test doubles for what item delivery reaches outside the store: the editor, the
// marketplace's category mapping and the collection side's item folders.

#include "items/category_mapper.h"
#include "items/editor_snapshot.h"
#include "items/item_folder.h"

#include <mutex>
#include <string>
#include <vector>

namespace tavrilo::items::test {

class FakeEditor final : public EditorSnapshotSource {
 public:
  EditorSnapshot editor_snapshot() override {
    std::lock_guard lock(mutex_);
    ++calls;
    return values;
  }
  EditorSnapshot values;
  int calls = 0;

 private:
  std::mutex mutex_;
};

// Maps a property text to one member naming it, so a test can see what was mapped.
class FakeMapper final : public CategoryMapper {
 public:
  FakeMapper() {
    choices.current_category = {"女装-连衣裙", "连衣裙", "50003"};
    choices.sku_dimension_count = 2;
    choices.sku_colour_label = "颜色";
    choices.sku_size_label = "尺码";
    choices.size_table_entries = {"衣长", "胸围"};
    // Detail groups 1 to 4, which records keep in fields 16, 18, 17 and 19.
    choices.detail_group_names = {"穿着效果", "整体款式", "细节做工", "商品介绍"};
    choices.detail_group_count = 4;
    choices.freight_template_id = "174";
    choices.discount_activity_id = "A1";
    choices.discount_activity_discount = "9.5";
    choices.shop_category_ids = {"11", "12"};
    choices.shop_category_names = {"新品", "热卖"};
  }
  MarketChoices market_choices() override { return choices; }
  std::string map_properties(const std::string& property_text) override {
    std::lock_guard lock(mutex_);
    mapped.push_back(property_text);
    return "\"mapped\":\"" + property_text + "\"";
  }
  void placeholder_properties_fill(const std::string& property_text) override {
    std::lock_guard lock(mutex_);
    if (placeholder_properties.empty()) placeholder_properties = "\"placeholder\":\"" + property_text + "\"";
  }

  MarketChoices choices;
  std::vector<std::string> mapped;
  std::string placeholder_properties;

 private:
  std::mutex mutex_;
};

// Records the folder calls; cleaning drops round brackets and blanks.
class FakeFolders final : public ItemFolderWriter {
 public:
  std::string item_folder_name_clean(std::string_view title) override {
    std::string out;
    for (char c : title) {
      if (c != '(' && c != ')' && c != ' ') out += c;
    }
    return out;
  }
  void item_folder_create(const std::string& name) override { calls.push_back("create " + name); }
  void item_folder_write_info(const std::string& name, const std::string& text) override {
    calls.push_back("info " + name + " " + text);
  }
  void item_folder_download_group(const std::vector<std::string>& pictures,
                                  const std::string& folder_prefix,
                                  const std::string& extension) override {
    std::string line = "download " + folder_prefix + " " + extension;
    for (const auto& picture : pictures) line += " " + picture;
    calls.push_back(line);
  }
  std::vector<std::string> calls;
};

}  // namespace tavrilo::items::test
