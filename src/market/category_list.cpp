/*
 * Keeps the marketplace categories and the seller's shop categories behind one mutex and shows
 * them through an observer. The file load and the rebuild both end in category_file_parse, which
 * fills entries_ and combo_; the shop-category loads end in shop_categories_parse. Every observer
 * call happens after the lock is released, so an observer may read the state back without
 * deadlocking the non-recursive mutex. During a rebuild, update_running_ tells other threads that
 * one is running.
 */
#include "market/category_list.h"

#include "market/category_file.h"
#include "market/category_tree_crawl.h"
#include "market/market_texts.h"
#include "platform/program_folder.h"
#include "web/text_routines.h"

#include <system_error>

namespace tavrilo::market {
namespace {

constexpr std::string_view kTemporarySuffix = ".new";

bool contains(std::string_view text, std::string_view sought) { return web::text_find(text, sought) > 0; }

void message(platform::SellerPort& seller, std::string_view text, int style) {
  seller.message_box({std::string(text), std::string(kBoxTitle), style});
}

// An unreadable file reads as empty text, which category_file_parse treats as blank and ignores.
std::string read_whole(const std::filesystem::path& path) { return platform::read_file(path).value_or(std::string()); }

}  // namespace

CategoryList::CategoryList(MarketBackend& backend, std::filesystem::path program_folder, CategoryFileSource source)
    : backend_(backend), folder_(std::move(program_folder)), source_(std::move(source)) {}

void CategoryList::set_observer(CategoryListObserver* observer) {
  observer_ = observer != nullptr ? observer : &default_observer_;
}

std::optional<std::filesystem::path> CategoryList::category_file() const {
  return category_file_path(folder_, source_.stem);
}

std::filesystem::path CategoryList::shop_category_file() const { return folder_ / std::string(kShopCategoryFileName); }

bool CategoryList::category_file_exists(const std::filesystem::path& path) {
  // The error_code overload never throws, so a missing path, a folder or a failed check all count
  // as no file.
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

void CategoryList::category_data_load(int kind) {
  switch (kind) {
    case LoadCategoryFile: load_category_file(); break;
    case RebuildCategoryFile: rebuild_category_file(); break;
    case LoadShopCategories: load_shop_categories(); break;
    default: fetch_shop_categories(); break;
  }
}

void CategoryList::menu_rebuild_categories() {
  if (!market_session_check(backend_, false)) return;
  category_data_load(RebuildCategoryFile);
}

// ---- the category file ----------------------------------------------------------------------

void CategoryList::load_category_file() {
  const auto path = category_file();
  if (!path) {
    // The configuration names no usable file: the built-in list serves, and nothing is
    // written anywhere.
    category_file_parse(category_default_text());
    return;
  }
  std::string text;
  // An existing file is taken as it is, even if it holds no category data.
  if (category_file_exists(*path)) {
    text = read_whole(*path);
  } else {
    text = category_file_download();
    // A download without the marker is replaced by the built-in text. Either text is written with
    // a trailing CR LF, so the next start reads the file instead of downloading again.
    if (!contains(text, category_data_marker())) text = std::string(category_default_text());
    platform::write_file_atomically(*path, text + "\r\n");
  }
  category_file_parse(text);
}

std::string CategoryList::category_file_download() const {
  // Without a plain stem or a service base there is nothing to ask for.
  if (!category_file_stem_valid(source_.stem) || web::text_trim(source_.service_base).empty()) return {};
  const std::string address = source_.service_base + source_.service_path + "zujian/" + source_.stem + ".php";
  std::string answer = web::网页_访问(backend_.services(), address);
  // The first answer is retried once through http_request_timeout when it lacks the marker, and
  // the second answer is taken whatever it holds.
  if (!contains(answer, category_data_marker())) answer = web::http_request_timeout(backend_.services(), address);
  return web::text_between(answer, "Start===", "===End");
}

void CategoryList::category_file_parse(std::string_view text) {
  // Blank: nothing but blanks and line breaks.
  if (web::text_trim(web::text_remove_line_breaks(text)).empty()) return;
  std::vector<std::string> entries;
  for (std::string line : split_fields(text, "\n")) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string entry = category_line_decipher(line);
    if (!entry.empty()) entries.push_back(std::move(entry));
  }
  const int saved = backend_.config().read_int(kSectionCategory, kKeyCategoryIndex);
  {
    std::lock_guard guard(lock_);
    // entries_ and combo_ start as the same list; a rebuild clears and restores only combo_.
    entries_ = entries;
    combo_ = std::move(entries);
    if (combo_.empty()) {
      combo_selection_ = -1;
    } else {
      // A saved index out of range falls back to the first entry: saved 7 with 5 entries selects
      // 0.
      combo_selection_ = saved >= 0 && saved < static_cast<int>(combo_.size()) ? saved : 0;
    }
  }
  show_combo();
}

void CategoryList::rebuild_category_file() {
  if (!market_session_check(backend_, false)) return;
  const auto path = category_file();
  if (!path) {
    message(seller(), kCategoryUpdateFailed, kBoxWarning);
    return;
  }
  // The crawl writes beside the old file; the old one goes only when the new one holds
  // entries, so a failed or interrupted crawl leaves the list as it was.
  std::filesystem::path fresh = *path;
  fresh += std::string(kTemporarySuffix);
  std::error_code error;
  // A leftover fresh file is removed first; an error here, such as no such file, is ignored.
  std::filesystem::remove(fresh, error);

  // This is set before the combo empties, so other threads see a rebuild running for as long as
  // the combo is empty.
  update_running_ = true;
  std::vector<std::string> combo_before;
  int selection_before;
  {
    std::lock_guard guard(lock_);
    combo_before = combo_;
    selection_before = combo_selection_;
    combo_.clear();
    combo_selection_ = -1;
  }
  observer_->category_update_shown(true);
  show_combo();

  // Every line shown keeps the windows alive: a rebuild runs for minutes.
  const int written = market_category_tree_crawl(backend_, fresh, [this](const std::string& entry) {
    observer_->category_update_progress(entry);
    seller().pump();
  });

  bool replaced = false;
  // Only a crawl that wrote at least one entry may replace the file. std::filesystem::rename
  // replaces an existing regular file at the target.
  if (written > 0) {
    std::filesystem::rename(fresh, *path, error);
    replaced = !error;
  }
  if (!replaced) std::filesystem::remove(fresh, error);

  if (replaced) {
    // The file is read back from disk, so the combo shows what was written, and the saved index is
    // selected again.
    category_file_parse(read_whole(*path));
  } else {
    {
      std::lock_guard guard(lock_);
      // entries_ was never cleared, so only the combo and its selection need restoring.
      combo_ = std::move(combo_before);
      combo_selection_ = selection_before;
    }
    show_combo();
  }
  message(seller(), replaced ? kCategoryUpdateDone : kCategoryUpdateFailed, replaced ? kBoxInformation : kBoxWarning);
  observer_->category_update_shown(false);
  update_running_ = false;
}

// ---- shop categories ----------------------------------------------------------------------------

void CategoryList::load_shop_categories() {
  const auto path = shop_category_file();
  if (!category_file_exists(path)) return;
  std::string text = read_whole(path);
  // The text is not const because the parse cuts the page down in place.
  shop_categories_parse(text);
}

void CategoryList::fetch_shop_categories() {
  const std::vector<std::string> current = current_category();
  // The current category's third field is its cid; category_selected_cid sets it from the chosen
  // entry.
  if (current.size() < 3) return;
  BackendRequest request;
  request.url = backend_.backend_url("/pcnew/item/add?cid=" + current[2]);
  request.header_text = backend_.session().extra_headers();
  request.second_try = SecondTry::never;
  std::string page = backend_.request(request).text;
  // A failed fetch keeps the saved page and the list: only a publish page replaces them.
  if (!contains(page, "\"选择分类\"")) return;
  // The page is saved before it is cut, so load_shop_categories later parses the same whole page.
  platform::write_file_atomically(shop_category_file(), page + "\r\n");
  shop_categories_parse(page);
}

void CategoryList::shop_categories_parse(std::string& page) {
  // Only the part between the "选择分类" and "group" keys is searched, so ids and names elsewhere in
  // the page are not picked up.
  page = web::text_between(page, "\"选择分类\"", "\"group\"");
  web::TextArray ids;
  web::TextArray names;
  web::text_between_all_extend(page, "{\"id\":\"", "\"", ids);
  web::text_between_all_extend(page, "\"name\":\"", "\"", names);
  // Ids and names pair by position. When their counts differ, both are still stored, but the list
  // box is not refilled.
  const bool paired = ids.size() == names.size();
  {
    std::lock_guard guard(lock_);
    shop_category_ids_ = std::move(ids);
    shop_category_names_ = names;
  }
  if (paired) observer_->shop_categories_shown(names);
}

// ---- state ------------------------------------------------------------------------------------

void CategoryList::show_combo() {
  // The lists are copied under the lock and shown after it, since the observer may call the
  // getters back.
  std::vector<std::string> entries;
  int selected;
  {
    std::lock_guard guard(lock_);
    entries = combo_;
    selected = combo_selection_;
  }
  observer_->category_combo_shown(entries, selected);
}

std::vector<std::string> CategoryList::category_entries() const {
  std::lock_guard guard(lock_);
  return entries_;
}

std::vector<std::string> CategoryList::combo_entries() const {
  std::lock_guard guard(lock_);
  return combo_;
}

int CategoryList::combo_selection() const {
  std::lock_guard guard(lock_);
  return combo_selection_;
}

std::string CategoryList::combo_text(int index) const {
  std::lock_guard guard(lock_);
  if (index < 0 || index >= static_cast<int>(combo_.size())) return {};
  return combo_[static_cast<std::size_t>(index)];
}

void CategoryList::combo_select(int index) {
  std::lock_guard guard(lock_);
  combo_selection_ = index >= 0 && index < static_cast<int>(combo_.size()) ? index : -1;
}

std::optional<int> CategoryList::combo_select_cid(std::string_view cid) {
  if (cid.empty()) return std::nullopt;
  std::lock_guard guard(lock_);
  for (std::size_t i = 0; i < combo_.size(); ++i) {
    // Entries without exactly three fields are skipped, and the first entry whose cid matches
    // wins.
    const std::vector<std::string> fields = category_entry_fields(combo_[i]);
    if (fields.size() == 3 && fields[2] == cid) {
      combo_selection_ = static_cast<int>(i);
      return combo_selection_;
    }
  }
  return std::nullopt;
}

std::vector<std::string> CategoryList::current_category() const {
  std::lock_guard guard(lock_);
  return current_category_;
}

void CategoryList::set_current_category(std::vector<std::string> fields) {
  std::lock_guard guard(lock_);
  current_category_ = std::move(fields);
}

std::vector<std::string> CategoryList::shop_category_ids() const {
  std::lock_guard guard(lock_);
  return shop_category_ids_;
}

std::vector<std::string> CategoryList::shop_category_names() const {
  std::lock_guard guard(lock_);
  return shop_category_names_;
}

}  // namespace tavrilo::market
