#pragma once
// The category list: every marketplace category an item can be published into, one
// CategoryEntry a line of the category file, shown in the main window's 组合框_商品分类;
// and the shop categories of the seller's own shop, kept in mlsshopcategory.txt and shown
// in 选择列表框_店铺分类.
//
// At start the file is read, or fetched from the maker's service (the built-in list stands
// in when the service gives nothing usable). A rebuild crawls the back-end's category tree
// into a temporary file and puts it in place only when it holds entries, so a failed
// rebuild never loses the list.

#include "market/market_session.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::market {

enum CategoryLoadKind {
  LoadCategoryFile = 0,
  RebuildCategoryFile = 1,
  LoadShopCategories = 2,
  FetchShopCategories = 3,  // any other value acts as this one
};

// Where the category file comes from: items 3, 4 and 23 of the maker's start-up answer.
struct CategoryFileSource {
  std::string service_base;
  std::string service_path;
  std::string stem;
};

// What the category list shows in the windows. Called on the thread that runs the list's
// routines (the GUI thread).
class CategoryListObserver {
 public:
  virtual ~CategoryListObserver() = default;
  // 组合框_商品分类 lists these entries, with `selected` chosen (-1 for none).
  virtual void category_combo_shown(const std::vector<std::string>& /*entries*/, int /*selected*/) {}
  // A rebuild started (controls disabled, "正在更新", progress box and loading label
  // shown) or ended (all restored).
  virtual void category_update_shown(bool /*running*/) {}
  // One plain entry line of a running rebuild, for 编辑框_更新分类进度.
  virtual void category_update_progress(const std::string& /*entry*/) {}
  // 选择列表框_店铺分类 lists these names, all unticked.
  virtual void shop_categories_shown(const std::vector<std::string>& /*names*/) {}
  // Where the list's messages go, and what keeps the windows alive through a rebuild.
  virtual platform::SellerPort& seller() { return platform::quiet_port(); }
};

class CategoryList {
 public:
  CategoryList(MarketBackend& backend, std::filesystem::path program_folder, CategoryFileSource source);
  CategoryList(const CategoryList&) = delete;
  CategoryList& operator=(const CategoryList&) = delete;

  void set_observer(CategoryListObserver* observer);
  // The observer's seller: the search over the list asks and pumps through it too.
  platform::SellerPort& seller() { return observer_->seller(); }

  // The four loads; the start-up timer runs LoadCategoryFile, then LoadShopCategories.
  void category_data_load(int kind);
  // Fills the entries and the combo box from a category file's text and selects the saved
  // entry; a blank text changes nothing.
  void category_file_parse(std::string_view text);
  // The scrambled lines the maker's service gives, or an empty text.
  std::string category_file_download() const;
  // Fills the shop categories from a publish page; `page` becomes the part cut from it.
  void shop_categories_parse(std::string& page);
  static bool category_file_exists(const std::filesystem::path& path);

  // Menu "更新分类" → "商品分类": after a session check, the rebuild.
  void menu_rebuild_categories();

  // The category file, or nothing when the configuration names no plain file name.
  std::optional<std::filesystem::path> category_file() const;
  std::filesystem::path shop_category_file() const;

  // ---- state, safe to read from any thread --------------------------------------------

  std::vector<std::string> category_entries() const;
  std::vector<std::string> combo_entries() const;
  int combo_selection() const;
  // The text of combo item i; empty when there is none.
  std::string combo_text(int index) const;
  // The seller chose combo item i (-1 for none).
  void combo_select(int index);
  // The seller chose the category whose cid is `cid`: the first combo item whose third field
  // it is becomes the selection, and its index is given. A cid no item carries (an empty
  // one too) is refused: nothing is given and the selection stays as it was.
  std::optional<int> combo_select_cid(std::string_view cid);

  std::vector<std::string> current_category() const;
  void set_current_category(std::vector<std::string> fields);

  std::vector<std::string> shop_category_ids() const;
  std::vector<std::string> shop_category_names() const;

  bool category_update_running() const { return update_running_.load(); }

  MarketBackend& backend() { return backend_; }

 private:
  void load_category_file();
  void rebuild_category_file();
  void load_shop_categories();
  void fetch_shop_categories();
  void show_combo();

  MarketBackend& backend_;
  const std::filesystem::path folder_;
  const CategoryFileSource source_;
  CategoryListObserver default_observer_;
  CategoryListObserver* observer_ = &default_observer_;
  std::atomic<bool> update_running_{false};

  mutable std::mutex lock_;
  std::vector<std::string> entries_;
  std::vector<std::string> combo_;
  int combo_selection_ = -1;
  std::vector<std::string> current_category_;
  std::vector<std::string> shop_category_ids_;
  std::vector<std::string> shop_category_names_;
};

}  // namespace tavrilo::market
