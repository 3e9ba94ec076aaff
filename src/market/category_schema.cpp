/*
 * Loads a category's schema from its publish page and tracks the seller's chosen category.
 * category_schema_fetch asks for one cid's page and sorts the answer into three states: loaded, a
 * back-end message, or not loaded. category_schema_load takes the cid from the list's combo
 * selection. While no placeholder properties are filled, it also loads the property template of a
 * neighbouring placeholder category. It then loads the chosen schema, stores it under lock_, and
 * tells the observer and every load listener.
 */
#include "market/category_schema.h"

#include "market/category_file.h"
#include "market/json_text.h"
#include "market/market_texts.h"
#include "web/text_routines.h"

namespace tavrilo::market {
namespace {

// The contains tests of the schema respect letter case.
bool contains(std::string_view text, std::string_view sought) { return web::text_find(text, sought) > 0; }

}  // namespace

CategorySchemaFetch category_schema_fetch(MarketBackend& backend, std::string_view cid, bool show_all_properties,
                                          platform::Random& random) {
  BackendRequest request;
  request.url = backend.backend_url("/pcnew/item/add?cid=" + std::string(cid));
  request.header_text = backend.session().extra_headers();
  request.second_try = SecondTry::when_empty;
  BackendAnswer answer = backend.request(request);
  const std::string& page = answer.text;

  CategorySchemaFetch fetch;
  fetch.request_failure = std::move(answer.request_failure);
  // A page counts as loaded only when it has both the "modules" and "showName" keys; each parse
  // step then writes its part into fetch.schema.
  if (contains(page, "\"modules\"") && contains(page, "\"showName\"")) {
    fetch.state = CategoryLoaded;
    category_detail_groups_parse(page, fetch.schema);
    category_sku_dimensions_parse(page, fetch.schema);
    category_properties_parse(page, show_all_properties, fetch.schema.property_template);
    fetch.schema.category_brand_json = category_brand_pick(page, random);
  } else if (contains(page, "message\":\"") || contains(page, "msg\":\"")) {
    fetch.state = CategoryBackendMessage;
    fetch.message = reply_message(page);
  } else {
    fetch.state = CategoryNotLoaded;
    fetch.message = std::string(kMessageCategoryNotLoaded);
  }
  return fetch;
}

// ---- the chosen category ------------------------------------------------------------------------

CategoryChoice::CategoryChoice(MarketBackend& backend, CategoryList& list, platform::Random& random)
    : backend_(backend), list_(list), random_(random) {}

void CategoryChoice::set_observer(CategorySchemaObserver* observer) {
  observer_ = observer != nullptr ? observer : &default_observer_;
}

// Listeners are never removed, and category_schema_load runs them in the order they were added.
void CategoryChoice::add_load_listener(std::function<void()> listener) { load_listeners_.push_back(std::move(listener)); }

bool CategoryChoice::show_all_properties() const {
  // The stored value 0 turns all properties on; any other value turns them off.
  return backend_.config().read_int(kSectionSettings, kKeyShowAllProperties) == 0;
}

std::string CategoryChoice::category_selected_cid() {
  const int index = list_.combo_selection();
  const std::string entry = list_.combo_text(index);
  // The index is saved before the entry is checked, so even -1 is written; category_file_parse
  // later turns an out-of-range value into 0.
  backend_.config().write_text(kSectionCategory, kKeyCategoryIndex, std::to_string(index));
  // Without an entry, or with an entry of other than three fields, the cid given is "0".
  if (entry.empty()) return "0";
  const std::vector<std::string> fields = category_entry_fields(entry);
  list_.set_current_category(fields);
  if (fields.size() != 3) return "0";

  // The placeholder is picked only while placeholder_cid_ is empty.
  if (placeholder_cid().empty() && index < static_cast<int>(list_.combo_entries().size())) {
    // A neighbour of the chosen entry: the next one for the first two, else the previous.
    const std::string neighbour = list_.combo_text(index < 2 ? index + 1 : index - 1);
    const std::vector<std::string> neighbour_fields = category_entry_fields(neighbour);
    if (!neighbour.empty() && neighbour_fields.size() == 3) {
      std::lock_guard guard(lock_);
      placeholder_cid_ = neighbour_fields[2];
    }
  }
  return fields[2];
}

CategoryLoadState CategoryChoice::market_category_schema_get(std::string_view cid, std::string& message_out,
                                                             std::vector<std::string>& template_out) {
  CategorySchemaFetch fetch = category_schema_fetch(backend_, cid, show_all_properties(), random_);
  // On failure only the state is stored, and the previous schema stays as it was.
  if (fetch.state != CategoryLoaded) {
    message_out = fetch.message;
    std::lock_guard guard(lock_);
    load_state_ = fetch.state;
    return fetch.state;
  }
  template_out = fetch.schema.property_template;
  const bool coloured = !fetch.schema.sku_dimension1_name.empty();
  CategorySchema shown;
  {
    std::lock_guard guard(lock_);
    load_state_ = CategoryLoaded;
    const std::string colour_name = schema_.sku_dimension1_name;
    // The stored template is kept here. The fetched one goes out through template_out, and
    // category_schema_load stores it after this returns.
    std::vector<std::string> kept_template = std::move(schema_.property_template);
    schema_ = std::move(fetch.schema);
    schema_.property_template = std::move(kept_template);
    // Without a colour group the first dimension's name stays as it was.
    if (schema_.sku_dimension1_name.empty()) schema_.sku_dimension1_name = colour_name;
    shown = schema_;
  }
  observer_->detail_groups_shown(shown.detail_group_names);
  // The third argument is true only when the second dimension's name equals kDimensionSize.
  const bool sized = shown.sku_dimension2_name == kDimensionSize;
  observer_->sku_captions_shown(coloured ? std::string(kDimensionColour) + ":" : std::string(),
                                shown.sku_dimension2_name + ":", sized);
  if (!template_out.empty()) observer_->property_controls_build(template_out);
  return CategoryLoaded;
}

void CategoryChoice::category_schema_load() {
  if (!market_session_check(backend_, false)) return;
  // This also sets the list's current category, which fetch_shop_categories needs later.
  const std::string cid = category_selected_cid();
  observer_->hint(std::string(kHintSchemaLoading));
  {
    std::lock_guard guard(lock_);
    // loaded_cid_ is set before the fetch, so it names the attempted cid even when the load fails.
    loaded_cid_ = cid;
  }
  if (placeholder_properties().empty()) {
    // Only the placeholder's property template is taken: its picture groups, dimensions
    // and brand must never stand in for the chosen category's.
    const CategorySchemaFetch placeholder =
        category_schema_fetch(backend_, placeholder_cid(), show_all_properties(), random_);
    if (placeholder.state == CategoryLoaded) {
      std::lock_guard guard(lock_);
      placeholder_template_ = placeholder.schema.property_template;
    }
  }
  // Cleared before the chosen schema is asked for, so the previous category's controls never stay
  // beside the new ones.
  observer_->property_controls_clear();

  std::string message;
  std::vector<std::string> property_template;
  const CategoryLoadState state = market_category_schema_get(cid, message, property_template);
  {
    std::lock_guard guard(lock_);
    if (state == CategoryLoaded) {
      schema_.property_template = std::move(property_template);
    } else {
      load_message_ = message;
    }
  }
  // Listeners run after the state is stored, so they read the new load's outcome.
  for (const auto& listener : load_listeners_) listener();

  switch (state) {
    case CategoryBackendMessage:
      observer_->seller().message_box({message, std::string(kBoxTitle), kBoxWarning});
      break;
    case CategoryLoaded: observer_->hint(std::string(kHintSchemaLoaded)); break;
    default: observer_->hint(std::string(kHintSchemaNotLoaded)); break;
  }
}

void CategoryChoice::menu_fetch_shop_categories() {
  if (!market_session_check(backend_, false)) return;
  // The schema load comes first because it sets the current category whose cid the shop-category
  // fetch reads.
  category_schema_load();
  list_.category_data_load(FetchShopCategories);
}

// ---- state --------------------------------------------------------------------------------------

CategoryChoiceSnapshot CategoryChoice::snapshot() const {
  CategoryChoiceSnapshot out;
  // The list is read under its own lock before lock_ is taken, so the two locks are never held
  // together.
  out.current_category = list_.current_category();
  std::lock_guard guard(lock_);
  out.category_loaded_cid = loaded_cid_;
  out.category_load_state = load_state_;
  out.category_load_message = load_message_;
  out.schema = schema_;
  out.placeholder_cid = placeholder_cid_;
  out.placeholder_template = placeholder_template_;
  out.placeholder_properties = placeholder_properties_;
  return out;
}

CategorySchema CategoryChoice::schema() const {
  std::lock_guard guard(lock_);
  return schema_;
}

CategoryLoadState CategoryChoice::category_load_state() const {
  std::lock_guard guard(lock_);
  return load_state_;
}

std::string CategoryChoice::category_load_message() const {
  std::lock_guard guard(lock_);
  return load_message_;
}

std::string CategoryChoice::placeholder_cid() const {
  std::lock_guard guard(lock_);
  return placeholder_cid_;
}

void CategoryChoice::clear_placeholder_cid() {
  std::lock_guard guard(lock_);
  placeholder_cid_.clear();
}

std::vector<std::string> CategoryChoice::placeholder_template() const {
  std::lock_guard guard(lock_);
  return placeholder_template_;
}

std::string CategoryChoice::placeholder_properties() const {
  std::lock_guard guard(lock_);
  return placeholder_properties_;
}

bool CategoryChoice::placeholder_properties_fill(std::string properties) {
  std::lock_guard guard(lock_);
  // Only the first fill counts; later ones are refused and leave the stored text.
  if (!placeholder_properties_.empty()) return false;
  placeholder_properties_ = std::move(properties);
  return true;
}

}  // namespace tavrilo::market
