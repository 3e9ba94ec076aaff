/*
 * Turns one item's publish outcome into its row text and store changes. For an unsaved item,
 * failure_status builds the text from the override, the refusal or the parsed save answer, then
 * adds the request-failure suffix. For a saved one, publish_result_handle reloads the options, may
 * add the item to the discount activity, writes both lists' statuses and marks the record as
 * published.
 */
#include "market/publish_results.h"

#include "items/field_update.h"
#include "market/market_texts.h"
#include "market/publish_options.h"
#include "web/request_routines.h"
#include "web/text_routines.h"

namespace tavrilo::market {
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The status of an item that was not saved, with the reason of a failed request after it.
std::string failure_status(const PublishOutcome& outcome) {
  std::string status;
  // An override always wins over the refusal and over parsing the answer.
  if (!outcome.status_override.empty()) {
    status = outcome.status_override;
  } else if (outcome.kind == PublishOutcome::Kind::refused) {
    // The refusal's words on a line of their own, as a back-end's reason would stand.
    if (!outcome.refusal.empty()) status = outcome.refusal + "\r\n";
  } else {
    // Any other failure takes its text from the save answer itself.
    status = publish_reply_error_text(outcome.answer);
  }
  return status + web::failure_suffix(outcome.request_failure);
}

}  // namespace

std::string publish_reply_error_text(std::string_view answer) {
  if (contains(answer, kPublishForbiddenWords)) return std::string(kPublishForbiddenWords) + "\r\n";
  web::TextArray pieces;
  // Each value between `":"` and the next quote becomes one line, so `{"a":"x","b":"y"}` gives
  // "x\r\ny\r\n".
  web::text_between_all_extend(answer, "\":\"", "\"", pieces);
  std::string out;
  for (const std::string& piece : pieces) out += piece + "\r\n";
  if (contains(out, kPublishSubmitFailed)) out += "\r\n" + web::text_between(answer, "result\":[\"", "\"");
  return out;
}

PublishResult publish_result_handle(PublishServices& services, items::ItemStore& store, const PublishOutcome& outcome,
                                    const PublishResultTarget& target, std::string_view record) {
  const bool activity_chosen = !services.discount.discount_activity_id().empty();
  const PublishOptions options = publish_settings_load(services.backend.config(), activity_chosen);
  services.observer.options_loaded(options);

  PublishResult result;
  // A failed item gets only its status texts; the store is left untouched.
  if (!outcome.saved) {
    result.status = failure_status(outcome);
    services.observer.row_status(target.row, result.status);
    if (!target.move_mode && target.main_row) services.observer.main_row_status(*target.main_row, result.status);
    return result;
  }

  result.success = true;
  const std::string& id = outcome.item_id;
  result.status = "发布成功";
  // The item went out with sale type "1": it is on sale.
  if (options.list_after_publishing) result.status += "，上架成功";
  if (options.discount_after_publishing) {
    std::string answer = services.discount.market_discount_items_change(
        services.discount.discount_activity_id(), id, "additem", services.discount.discount_activity_discount());
    // Either the word "成功" or kReplyOk in the discount answer counts as success.
    if (contains(answer, "成功") || contains(answer, kReplyOk)) {
      result.status += "，打折成功";
    } else {
      result.status += "，" + reply_message(answer);
    }
  }
  result.status += "，商品ID：" + id;
  services.observer.row_status(target.row, result.status);

  const std::string published(record);
  // A row whose record changed during the save returns nullopt and stays unmarked; otherwise field
  // 1 is set to "1".
  const items::ItemStore::RecordEdit mark = [&](std::size_t, const std::string& current) -> std::optional<std::string> {
    if (current != published) return std::nullopt;
    return items::item_field_set(current, 1, "1", "", items::kFieldSet);
  };
  if (target.move_mode) {
    store.update_rows(items::StoreList::MoveQueue, {target.row}, mark);
  } else if (target.main_row) {
    // The main list gets its own shorter text, without the listing and discount results.
    services.observer.main_row_status(*target.main_row, "发布成功！商品ID：" + id);
    store.update_rows(items::StoreList::Items, {*target.main_row}, mark);
  }
  return result;
}

}  // namespace tavrilo::market
