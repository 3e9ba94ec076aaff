/*
 * Finds a record's publish schema: the main window's when it is loaded for that cid, else a cache
 * of this run's fetches, else a fresh back-end fetch added to the cache. lock_ guards only the
 * cache; the fetch runs outside it.
 */
#include "market/publish_context.h"

#include "market/market_texts.h"
#include "market/property_mapping.h"

namespace tavrilo::market {

// The mapping text that stands for an item with no property of its own.
constexpr std::string_view kPlaceholderPropertyText = "其他属性:默认";

ChosenCategoryPublishing::ChosenCategoryPublishing(MarketBackend& backend, CategoryChoice& choice)
    : backend_(backend), choice_(choice) {}

std::string ChosenCategoryPublishing::chosen_cid() {
  const std::vector<std::string> current = choice_.snapshot().current_category;
  // Fewer than three items gives an empty cid, which schema_for reports as not loaded.
  return current.size() >= 3 ? current[2] : std::string();
}

PublishSchemaLookup ChosenCategoryPublishing::schema_for(std::string_view cid, std::stop_token stop) {
  PublishSchemaLookup out;
  const CategoryChoiceSnapshot chosen = choice_.snapshot();
  if (!cid.empty() && chosen.category_loaded_cid == cid && chosen.category_load_state == CategoryLoaded) {
    out.loaded = true;
    out.schema = chosen.schema;
    return out;
  }
  {
    std::lock_guard guard(lock_);
    // The cache is read before the stop test, so schemas already fetched still serve after a stop
    // request.
    if (auto found = fetched_.find(cid); found != fetched_.end()) {
      out.loaded = true;
      out.schema = found->second;
      return out;
    }
  }
  if (cid.empty() || stop.stop_requested()) {
    out.message = std::string(kMessageCategoryNotLoaded);
    return out;
  }
  CategorySchemaFetch fetch = category_schema_fetch(backend_, cid, choice_.show_all_properties(), choice_.random());
  if (fetch.state != CategoryLoaded) {
    out.message = fetch.message.empty() ? std::string(kMessageCategoryNotLoaded) : fetch.message;
    out.request_failure = std::move(fetch.request_failure);
    return out;
  }
  {
    std::lock_guard guard(lock_);
    // Only successful fetches are kept; a failed cid is asked again on its next lookup.
    fetched_[std::string(cid)] = fetch.schema;
  }
  out.loaded = true;
  out.schema = std::move(fetch.schema);
  return out;
}

std::string ChosenCategoryPublishing::placeholder_cid() { return choice_.placeholder_cid(); }

std::string ChosenCategoryPublishing::placeholder_properties_for_publish() {
  std::string properties = choice_.placeholder_properties();
  if (!properties.empty()) return properties;
  const std::vector<std::string> placeholder_template = choice_.placeholder_template();
  std::string built;
  // Record mode over every template entry: entries whose name the placeholder item does not
  // contain get a value drawn at random.
  attribute_template_map(kPlaceholderPropertyText, AttributeMapRecord, built, placeholder_template,
                         static_cast<int>(placeholder_template.size()), choice_.random());
  // A collection worker may have built them meanwhile; the first one stays.
  choice_.placeholder_properties_fill(std::move(built));
  // Returns the stored text rather than `built`, so every caller sees the same properties
  // whichever worker filled them first.
  return choice_.placeholder_properties();
}

void ChosenCategoryPublishing::forget_fetched() {
  std::lock_guard guard(lock_);
  fetched_.clear();
}

PublishWait publish_sleep_wait() {
  return platform::sleep_unless_stopped;
}

}  // namespace tavrilo::market
