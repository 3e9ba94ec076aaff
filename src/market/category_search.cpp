#include "market/category_search.h"

#include "market/market_texts.h"
#include "web/text_routines.h"

namespace tavrilo::market {

CategorySearch::CategorySearch(CategoryList& list, CategoryChoice& choice) : list_(list), choice_(choice) {}

void CategorySearch::category_search_on_click(std::string_view keyword_box) { on_click(keyword_box, false); }

void CategorySearch::category_search_next_on_click(std::string_view keyword_box) { on_click(keyword_box, true); }

void CategorySearch::on_click(std::string_view keyword_box, bool continue_search) {
  if (!market_session_check(list_.backend(), false)) return;
  const std::string keyword = web::text_trim(keyword_box);
  if (keyword.empty()) {
    list_.seller().message_box(
        {std::string(kMessageSearchKeywordEmpty), std::string(kBoxTitle), kBoxWarning});
    return;
  }
  category_search(keyword, continue_search);
}

bool CategorySearch::category_search(std::string_view keyword, bool continue_search) {
  const std::vector<std::string> entries = list_.category_entries();
  const std::size_t n = entries.size();
  if (!continue_search) {
    position_ = 0;
  } else if (position_ == 0) {
    // The first "搜下一个" starts right after the selected entry.
    position_ = static_cast<std::size_t>(list_.combo_selection() + 1);
  }
  for (std::size_t tries = 0; tries < n; ++tries) {
    ++position_;
    if (position_ > n) return false;
    if (web::text_find(entries[position_ - 1], keyword) > 0) {
      const int index = static_cast<int>(position_ - 1);
      list_.combo_select(index);
      // The window shows the selection without taking it for the seller's choice: the
      // search loads the schema itself, once.
      if (selection_shown_) selection_shown_(index);
      choice_.category_schema_load();
      return true;
    }
    // The window stays responsive through a long list.
    if (tries % kEntriesBetweenPumps == kEntriesBetweenPumps - 1) list_.seller().pump();
  }
  return false;
}

}  // namespace tavrilo::market
