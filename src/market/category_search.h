#pragma once
// Finding a category in the long list of 组合框_商品分类 by a part of its text: "搜索"
// finds the first entry from the top, "搜下一个" goes on after the entry where the last
// search stopped. The entry found becomes the selection and its schema is loaded.

#include "market/category_list.h"
#include "market/category_schema.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tavrilo::market {

inline constexpr std::string_view kMessageSearchKeywordEmpty = "请填写搜索关键词！";

class CategorySearch {
 public:
  CategorySearch(CategoryList& list, CategoryChoice& choice);

  // Told the combo item a search selected, before its schema loads.
  void set_selection_shown(std::function<void(int index)> shown) { selection_shown_ = std::move(shown); }

  // 按钮_搜索分类 (and Enter in 编辑框_分类关键词) with the keyword box's text.
  void category_search_on_click(std::string_view keyword_box);
  // 按钮_搜索分类_下一个.
  void category_search_next_on_click(std::string_view keyword_box);
  // Selects the next entry that contains the keyword (letter case respected) and loads its
  // schema; from the top unless `continue_search`. True when an entry was found.
  bool category_search(std::string_view keyword, bool continue_search);

  // category_search_position: the 1-based index of the last entry examined; 0 before any
  // search.
  std::size_t position() const { return position_; }

 private:
  void on_click(std::string_view keyword_box, bool continue_search);

  static constexpr std::size_t kEntriesBetweenPumps = 64;

  CategoryList& list_;
  CategoryChoice& choice_;
  std::function<void(int)> selection_shown_;
  std::size_t position_ = 0;
};

}  // namespace tavrilo::market
