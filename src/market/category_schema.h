#pragma once
// The chosen category's publish schema: its detail picture groups, SKU dimensions, property
// template and brand, cut out of the back-end's item-add page of the category; and the
// placeholder category, which publishing uses for a first save that keeps the marketplace
// from merging look-alike items.
//
// An AttributeTemplateEntry is one text of three fields joined by "|": the name, the
// offered values joined by ",", and their codes joined by "," ("00000" for a value without
// a code).

#include "market/category_list.h"
#include "market/market_session.h"
#include "platform/clock.h"

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::market {

enum CategoryLoadState { CategoryNotLoaded = 0, CategoryLoaded = 1, CategoryBackendMessage = -1 };

// The parts of one category's item-add page.
struct CategorySchema {
  std::vector<std::string> detail_group_names;  // at most 4, page order
  std::vector<std::string> detail_group_keys;   // at most 4, page order
  std::vector<std::string> sku_dimensions;      // colour record first, then size record
  std::string sku_dimension1_name;              // "颜色" once a page had colours
  std::string sku_dimension2_name;              // "尺码", or "规格" without a size group
  std::vector<std::string> size_entries;        // the size group's extra values
  std::vector<std::string> property_template;   // AttributeTemplateEntry texts
  std::string category_brand_json;              // "brandId":{"name":"id"}, or empty

  int detail_group_count() const { return static_cast<int>(detail_group_names.size()); }
  int detail_group_key_count() const { return static_cast<int>(detail_group_keys.size()); }
  int sku_dimension_count() const { return static_cast<int>(sku_dimensions.size()); }
  int property_template_count() const { return static_cast<int>(property_template.size()); }
};

// ---- the page parsers (pure) -------------------------------------------------------------------
// `page` is the json_unescape'd item-add page.

void category_detail_groups_parse(std::string_view page, CategorySchema& schema);
// Without a colour group sku_dimension1_name keeps its value.
void category_sku_dimensions_parse(std::string_view page, CategorySchema& schema);
std::vector<std::string> category_group_extra_values(std::string_view size_section);
// Appends the taken properties to `template_out` (emptied first) and gives their count.
int category_properties_parse(std::string_view page, bool show_all_properties,
                              std::vector<std::string>& template_out);
// One brand drawn at random, as the item JSON's member with its trailing comma; empty
// without a brand group or candidates.
std::string category_brand_pick(std::string_view page, platform::Random& random);

// The outcome of one fetch of a category's item-add page.
struct CategorySchemaFetch {
  CategoryLoadState state = CategoryNotLoaded;
  std::string message;    // the back-end's message (-1) or "未加载到商品分类" (0)
  CategorySchema schema;  // the parsed parts when loaded; sku_dimension1_name starts empty
  // Why the page's request failed, when it did (the transport's reason).
  std::string request_failure;
};

// Fetches and parses one category's page without touching any chosen state: what
// publishing uses for a record whose category is not the one chosen in the main window.
CategorySchemaFetch category_schema_fetch(MarketBackend& backend, std::string_view cid, bool show_all_properties,
                                          platform::Random& random);

// AttributeTemplateEntry parts.
struct AttributeTemplateParts {
  std::string name;
  std::vector<std::string> values;
  std::vector<std::string> codes;
};
AttributeTemplateParts attribute_template_split(std::string_view entry);

// What loading a schema shows in the main window.
class CategorySchemaObserver {
 public:
  virtual ~CategorySchemaObserver() = default;
  // hint_label_show.
  virtual void hint(const std::string& /*text*/) {}
  // The picture-group selectors rebuilt for these detail groups.
  virtual void detail_groups_shown(const std::vector<std::string>& /*names*/) {}
  // 标签_商品属性_SKU1's caption ("颜色:"; empty: left as it is), 标签_商品属性_SKU2's
  // caption ("尺码:" or "规格:") and whether 按钮_选择商品尺码 is enabled.
  virtual void sku_captions_shown(const std::string& /*sku1_caption*/, const std::string& /*sku2_caption*/,
                                  bool /*size_button_enabled*/) {}
  // category_property_controls_build and category_property_controls_clear.
  virtual void property_controls_build(const std::vector<std::string>& /*property_template*/) {}
  virtual void property_controls_clear() {}
  // Where a load's back-end message is shown.
  virtual platform::SellerPort& seller() { return platform::quiet_port(); }
};

// Everything the program knows about the chosen category, safe to read from any thread.
struct CategoryChoiceSnapshot {
  std::vector<std::string> current_category;
  std::string category_loaded_cid;
  CategoryLoadState category_load_state = CategoryNotLoaded;
  std::string category_load_message;
  CategorySchema schema;
  std::string placeholder_cid;
  std::vector<std::string> placeholder_template;
  std::string placeholder_properties;
};

// The owner of the chosen category and its schema.
class CategoryChoice {
 public:
  CategoryChoice(MarketBackend& backend, CategoryList& list, platform::Random& random);
  CategoryChoice(const CategoryChoice&) = delete;
  CategoryChoice& operator=(const CategoryChoice&) = delete;

  void set_observer(CategorySchemaObserver* observer);
  // Called at the end of every load, whatever its outcome (the freight template choice).
  void add_load_listener(std::function<void()> listener);

  // Loads the schema of the category selected in 组合框_商品分类 (and the placeholder's
  // property template while the placeholder properties are not built) and reports.
  void category_schema_load();
  // The selected entry's cid, "0" when there is none; saves the selection, sets
  // current_category and chooses the placeholder while none is chosen.
  std::string category_selected_cid();
  // Fetches one category into the chosen schema: the parts on success, the state and
  // message always. The template goes to `template_out`.
  CategoryLoadState market_category_schema_get(std::string_view cid, std::string& message_out,
                                               std::vector<std::string>& template_out);

  // Menu "更新分类" → "店铺分类": the selected category's schema, then its shop categories.
  void menu_fetch_shop_categories();

  CategoryChoiceSnapshot snapshot() const;
  CategorySchema schema() const;
  CategoryLoadState category_load_state() const;
  std::string category_load_message() const;
  std::string placeholder_cid() const;
  // The main toolbar forgets the placeholder after a failed load.
  void clear_placeholder_cid();
  std::vector<std::string> placeholder_template() const;
  std::string placeholder_properties() const;
  // Sets the placeholder properties when they are still empty, as one step (collection
  // workers race for it), and gives whether this call set them.
  bool placeholder_properties_fill(std::string properties);

  bool show_all_properties() const;
  platform::Random& random() { return random_; }
  CategoryList& list() { return list_; }

 private:
  MarketBackend& backend_;
  CategoryList& list_;
  platform::Random& random_;
  CategorySchemaObserver default_observer_;
  CategorySchemaObserver* observer_ = &default_observer_;
  std::vector<std::function<void()>> load_listeners_;

  mutable std::mutex lock_;
  std::string loaded_cid_;
  CategoryLoadState load_state_ = CategoryNotLoaded;
  std::string load_message_;
  CategorySchema schema_;
  std::string placeholder_cid_;
  std::vector<std::string> placeholder_template_;
  std::string placeholder_properties_;
};

}  // namespace tavrilo::market
