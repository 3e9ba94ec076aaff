/*
 * Fetches the shop's freight templates from the item-add page, keeps them in the config and offers
 * them to a combo box through the observer, deriving the chosen template's id from the selected
 * entry. The combo entries, the selection and the id are shared state under lock_, so worker and
 * window calls see a consistent set. At start-up freight_template_combo_fill restores the saved
 * list, and combo_select or each category load of the choice re-derives the id.
 */
#include "market/freight_templates.h"

#include "market/category_file.h"
#include "market/market_texts.h"
#include "web/text_routines.h"

namespace tavrilo::market {
namespace {

// A find counts only where web::text_find gives a position above zero.
bool contains(std::string_view text, std::string_view sought) { return web::text_find(text, sought) > 0; }

}  // namespace

FreightTemplates::FreightTemplates(MarketBackend& backend, CategoryChoice& choice) : backend_(backend), choice_(choice) {
  // The listener holds this, so every category load of the choice re-derives the template id from
  // the current selection.
  choice_.add_load_listener([this] { freight_template_select(); });
}

void FreightTemplates::set_observer(FreightObserver* observer) {
  // A null observer restores the built-in one, so observer_ is never null.
  observer_ = observer != nullptr ? observer : &default_observer_;
}

void FreightTemplates::freight_template_combo_fill() {
  const std::string saved = backend_.config().read_text(kSectionSettings, kKeyFreightTemplates);
  std::vector<std::string> items = split_fields(saved, ",");
  // An empty saved text falls back to the single default entry; the template id is not touched
  // here.
  if (saved.empty()) items = {std::string(kDefaultFreightTemplate)};
  {
    std::lock_guard guard(lock_);
    combo_ = std::move(items);
    selection_ = 0;
  }
  show_combo();
}

void FreightTemplates::combo_select(int index) {
  {
    std::lock_guard guard(lock_);
    // An index outside the list becomes -1, which makes the next step give the default id.
    selection_ = index >= 0 && index < static_cast<int>(combo_.size()) ? index : -1;
  }
  freight_template_select();
}

void FreightTemplates::freight_template_select() {
  std::lock_guard guard(lock_);
  const std::string item = selection_ >= 0 && selection_ < static_cast<int>(combo_.size())
                               ? combo_[static_cast<std::size_t>(selection_)]
                               : std::string();
  const std::vector<std::string> fields = split_fields(item, "|");
  // For example "name|55" gives "55"; an entry with no "|" or no entry gives the default id.
  freight_template_id_ = !item.empty() && fields.size() >= 2 ? fields[1] : std::string(kDefaultFreightId);
}

FreightFetchResult FreightTemplates::market_freight_templates_get() {
  std::string cid = choice_.category_selected_cid();
  if (cid == "0") cid = std::string(kFreightFallbackCid);

  BackendRequest request;
  request.url = backend_.backend_url("/pcnew/item/add?cid=" + cid);
  request.header_text = backend_.session().extra_headers();
  request.second_try = SecondTry::when_empty;
  const std::string page = backend_.request(request).text;
  const std::string section = web::text_between(page, "\"运费模版\"", "}]");

  FreightFetchResult result = FreightFailed;
  // A denial empties the combo box but leaves the saved list in the config as it was.
  if (contains(section, "无权限")) {
    std::lock_guard guard(lock_);
    combo_.clear();
    selection_ = -1;
    result = FreightDenied;
  } else {
    web::TextArray names;
    web::TextArray ids;
    web::text_between_all(section, "\"name\":\"", "\"", names);
    web::text_between_all(section, "{\"id\":\"", "\"", ids);
    // Names and ids pair by position; a name without an id names no usable template.
    std::vector<std::string> items;
    // With three names and two ids, only the first two pairs make entries.
    for (std::size_t i = 0; i < names.size() && i < ids.size(); ++i) items.push_back(names[i] + "|" + ids[i]);
    // With no pair found, the combo box and the config keep their earlier contents, and the result
    // stays FreightFailed.
    if (!items.empty()) {
      std::string saved;
      for (const std::string& item : items) saved += (saved.empty() ? "" : ",") + item;
      backend_.config().write_text(kSectionSettings, kKeyFreightTemplates, saved);
      std::lock_guard guard(lock_);
      combo_ = std::move(items);
      selection_ = 0;
      result = FreightLoaded;
    }
  }
  // The combo box is shown after every outcome, including a failed fetch.
  show_combo();
  return result;
}

void FreightTemplates::freight_templates_on_load() {
  // A failed session check ends here with no message to the seller.
  if (!market_session_check(backend_, false)) return;
  const FreightFetchResult result = market_freight_templates_get();
  const std::string_view text = result == FreightLoaded   ? kFreightLoaded
                                : result == FreightDenied ? kFreightDenied
                                                          : kFreightFailed;
  observer_->seller().message_box(
      {std::string(text), std::string(kBoxTitle), result == FreightLoaded ? kBoxInformation : kBoxWarning});
}

void FreightTemplates::freight_settings_open() {
  observer_->seller().open_address(backend_.backend_url("/pc/trade/logistics/express"));
}

std::string FreightTemplates::freight_template_id() const {
  std::lock_guard guard(lock_);
  return freight_template_id_;
}

std::vector<std::string> FreightTemplates::combo_items() const {
  std::lock_guard guard(lock_);
  return combo_;
}

int FreightTemplates::combo_selection() const {
  std::lock_guard guard(lock_);
  return selection_;
}

void FreightTemplates::show_combo() {
  std::vector<std::string> items;
  int selected;
  {
    std::lock_guard guard(lock_);
    items = combo_;
    selected = selection_;
  }
  // The observer is called after the lock is released, so it can call combo_items without locking
  // the non-recursive mutex twice.
  observer_->freight_combo_shown(items, selected);
}

}  // namespace tavrilo::market
