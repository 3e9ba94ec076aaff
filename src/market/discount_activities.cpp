/*
 * Reads the shop's discount promotions from the back-end, keeps the chosen one, lists an
 * activity's items and adds items to it or cancels them. market_discount_activities_get appends
 * seven-field lines "id|name|discount|start|end|state|kind" to DiscountActivities, whose members
 * are guarded by one lock, and can copy the list into an ActivityCombo. discount_activities_reload
 * fetches the running activities (resetting the list), then the not-started ones, and selects the
 * combo's current entry. select splits that entry and keeps its id and shortened discount, which
 * the item listing and change calls take as their proId and discount. discount_batch_apply sends
 * one change request per item and reports each outcome.
 */
#include "market/discount_activities.h"

#include "market/market_texts.h"

namespace tavrilo::market {
namespace {

// Markers of the back-end's promotion answers, as the answer holds them after unescaping.
constexpr std::string_view kIdMarker = "id\":\"";
constexpr std::string_view kNameMarker = "\"name\":\"";
constexpr std::string_view kDiscountMarker = "discount\":\"";
constexpr std::string_view kStartMarker = "displayStartTime\":\"";
constexpr std::string_view kEndMarker = "displayEndTime\":\"";
constexpr std::string_view kEmptyList = "list\":[]";
constexpr std::string_view kItemPartStart = "list\":[";
// The item part of an answer ends at "solrItem".
constexpr std::string_view kItemPartEnd = "solrItem";
constexpr std::string_view kItemIdMarker = "\"itemId\":\"";
constexpr std::string_view kNotSelected = "isSelected\":false";
constexpr std::string_view kSelected = "isSelected\":true";
constexpr std::string_view kPictureMarker = "\"img\":\"";
// An empty docs list marks a page past the last one.
constexpr std::string_view kNoMorePages = "docs\":[]";
constexpr std::string_view kValueEnd = "\"";
constexpr std::string_view kDenied = "无权限";

// Each activity line has seven fields, and chosen() holds only for a record of exactly seven.
constexpr std::size_t kActivityFields = 7;

// Answers are tested with letter case respected; the character walk keeps a marker from
// matching across the two bytes of a GBK character.
bool contains(std::string_view text, std::string_view sought) { return web::text_find(text, sought) > 0; }

// An unknown status gives an empty text, which leaves the line's state field empty.
std::string_view status_text(std::string_view status) {
  if (status == kActivityNotStarted) return "未开始";
  if (status == kActivityRunning) return "进行中";
  if (status == kActivityEnded) return "已结束";
  return {};
}

// The first three characters of a discount ("8.50" gives "8.5"), never half a character.
std::string first_three_characters(std::string_view text) {
  std::size_t end = 0;
  for (int characters = 0; characters < 3 && end < text.size(); ++characters) {
    // A byte of 0x80 or above with a byte after it counts as one two-byte character; a lone high
    // byte at the end counts as one. "8.50" walks 8, ., 5 and gives "8.5".
    const bool wide = static_cast<unsigned char>(text[end]) >= 0x80 && end + 1 < text.size();
    end += wide ? 2 : 1;
  }
  return std::string(text.substr(0, end));
}

std::string promotion_referer(const MarketBackend& backend, std::string_view activity_id, std::string_view discount) {
  // The line ends in CR LF, so further header lines can follow it directly.
  return "Referer: " + backend.session().base_url() + "/pc/shopadmin/promotion/discount/getproitems?proId=" +
         std::string(activity_id) + "&discount=" + std::string(discount) + "\r\n";
}

}  // namespace

// ---- the choice ------------------------------------------------------------------------------

std::string ActivityCombo::current_text() const {
  // A current of -1 or past the end gives an empty text, which select ignores.
  if (current < 0 || static_cast<std::size_t>(current) >= entries.size()) return {};
  return entries[static_cast<std::size_t>(current)];
}

std::vector<std::string> DiscountActivities::activities() const {
  std::lock_guard guard(lock_);
  return discount_activities_;
}

std::vector<std::string> DiscountActivities::record() const {
  std::lock_guard guard(lock_);
  return discount_activity_record_;
}

bool DiscountActivities::chosen() const {
  std::lock_guard guard(lock_);
  return discount_activity_record_.size() == kActivityFields;
}

std::string DiscountActivities::activity_id() const {
  std::lock_guard guard(lock_);
  return discount_activity_id_;
}

std::string DiscountActivities::discount() const {
  std::lock_guard guard(lock_);
  return discount_activity_discount_;
}

std::pair<std::string, std::string> DiscountActivities::id_and_discount() const {
  std::lock_guard guard(lock_);
  return {discount_activity_id_, discount_activity_discount_};
}

void DiscountActivities::clear_activities() {
  std::lock_guard guard(lock_);
  discount_activities_.clear();
}

void DiscountActivities::add_activity(std::string line) {
  std::lock_guard guard(lock_);
  discount_activities_.push_back(std::move(line));
}

void DiscountActivities::select(std::string_view entry_text) {
  // An empty entry leaves the earlier record, id and discount as they were.
  if (entry_text.empty()) return;
  // Empty fields count: a line of seven fields splits into seven members.
  std::vector<std::string> record;
  std::size_t from = 0;
  for (;;) {
    const auto bar = entry_text.find('|', from);
    // Without a further bar the last field runs to the end of the text.
    record.emplace_back(entry_text.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from));
    if (bar == std::string_view::npos) break;
    from = bar + 1;
  }
  std::lock_guard guard(lock_);
  discount_activity_record_ = std::move(record);
  // A record of any other field count is still stored, making chosen() false, but id and discount
  // keep their earlier values.
  if (discount_activity_record_.size() == kActivityFields) {
    discount_activity_id_ = discount_activity_record_[0];
    discount_activity_discount_ = first_three_characters(discount_activity_record_[2]);
  }
}

// ---- the activity list ----------------------------------------------------------------------

int market_discount_activities_get(const MarketBackend& backend, DiscountActivities& activities, std::string_view status,
                                   std::string_view kind, bool reset, ActivityCombo* fill) {
  BackendRequest request;
  // Only the first page of activities is asked for.
  request.url = backend.backend_url("/pc/shopadmin/promotion/discount/list?status=" + std::string(status) +
                                    "&page=1&_ajax=1");
  request.header_text = backend.referer_headers("/pc/shopadmin/promotion/discount/list");
  request.second_try = SecondTry::when_empty;
  // The promotion pages' second request rides on the cookie store's cookies alone.
  request.second_without_cookie = true;
  const BackendAnswer answer = backend.request(request);
  const std::string& text = answer.text;

  // The reset comes before the denial test, so a denied answer still empties the list when reset
  // is asked for.
  if (reset) activities.clear_activities();
  // A denial returns before the combo is filled.
  if (contains(text, kDenied)) return kDiscountDenied;

  int result = kDiscountNone;
  // Any answer without the empty-list marker counts as listed, even when none of its pieces
  // carries an id.
  if (!contains(text, kEmptyList)) {
    result = kDiscountListed;
    const std::string_view state = status_text(status);
    for (const std::string& piece : web::text_split(text, "},{")) {
      const std::string id = web::text_between(piece, kIdMarker, kValueEnd);
      // A piece without an id is no activity: an answer that is no list (the time-out
      // text, an error page) would otherwise become an empty activity that could be
      // chosen and that publishing would then add items to.
      if (id.empty()) continue;
      // Bars are removed from the name so that the line keeps exactly seven fields.
      const std::string name = web::text_replace(web::text_between(piece, kNameMarker, kValueEnd), "|", "");
      activities.add_activity(id + "|" + name + "|" + web::text_between(piece, kDiscountMarker, kValueEnd) + "|" +
                              web::text_between(piece, kStartMarker, kValueEnd) + "|" +
                              web::text_between(piece, kEndMarker, kValueEnd) + "|" + std::string(state) + "|" +
                              std::string(kind));
    }
  }
  if (fill != nullptr) {
    // The combo gets the whole list, including lines kept from earlier calls without reset, with
    // the first entry current.
    fill->entries = activities.activities();
    fill->current = fill->entries.empty() ? -1 : 0;
  }
  return result;
}

void discount_activities_reload(MarketBackend& backend, DiscountActivities& activities, ActivityCombo& combo,
                                platform::SellerPort& seller) {
  if (!market_session_check(backend, false)) return;
  // Running activities come first and reset the list; the not-started ones are appended after them
  // and fill the combo.
  if (market_discount_activities_get(backend, activities, kActivityRunning, kActivityKindTimed, true, nullptr) ==
      kDiscountDenied) {
    seller.message_box(
        {std::string(kMessageNoDiscountPermission), std::string(kBoxTitle), kBoxWarning});
    return;
  }
  market_discount_activities_get(backend, activities, kActivityNotStarted, kActivityKindTimed, false, &combo);
  // With no activities the combo's text is empty, so the earlier choice stays.
  discount_activity_select(activities, combo);
}

void discount_activity_select(DiscountActivities& activities, const ActivityCombo& combo) {
  activities.select(combo.current_text());
}

// ---- activity items -------------------------------------------------------------------------

void market_discount_items_get(const MarketBackend& backend, std::string_view activity_id, std::string_view status,
                               std::string_view discount, DiscountItems& items, ItemsLoading* loading,
                               std::stop_token stop, int page_cap) {
  ItemsLoadingScope scope(loading);
  // Each piece runs from an item id to the next selection flag of the wanted kind, so items not in
  // the activity and items already in it are listed apart.
  const std::string_view wanted = status == kItemsNotInActivity ? kNotSelected : kSelected;
  web::TextArray pieces;  // one item a piece, each beginning with the item id marker
  for (int page = 1;; ++page) {
    BackendRequest request;
    request.url = backend.backend_url("/pc/shopadmin/promotion/discount/getProItems?proId=" + std::string(activity_id) +
                                      "&status=0&page=" + std::to_string(page) +
                                      "&keywords=&sortBy=&order=&discount=" + std::string(discount) + "&_ajax=1");
    // No extra header line; the Referer path is in lower case as the promotion page sends it.
    request.header_text = promotion_referer(backend, activity_id, discount);
    request.second_try = SecondTry::when_key_missing;
    request.expected_key = "list";
    request.second_without_cookie = true;
    // The page in progress is finished even when a stop comes meanwhile: its items count.
    const BackendAnswer answer = backend.request(request);

    const std::string part = web::text_between(answer.text, kItemPartStart, kItemPartEnd);
    web::BetweenAllExtendOptions options;
    // Pieces accumulate across pages, and each keeps its item id marker at the front for the cuts
    // below.
    options.append = true;
    options.before = kItemIdMarker;
    web::text_between_all_extend(part, kItemIdMarker, wanted, pieces, options);

    // The stop is tested only after the page's items are collected.
    if (stop.stop_requested()) break;
    if (contains(answer.text, kNoMorePages)) break;
    // Without these two ends an error page or an expired login, which never says "no more
    // pages", would be asked for the next page for ever.
    if (web::text_find(part, kItemIdMarker, 1, true) < 0) break;
    // page_cap bounds the number of pages asked for.
    if (page >= page_cap) break;
  }
  scope.set(false);
  // The three lists are appended to, never emptied here, one member each per piece; a missing
  // marker gives an empty member.
  for (const std::string& piece : pieces) {
    items.discount_item_ids.push_back(web::text_between(piece, kItemIdMarker, kValueEnd));
    items.discount_item_names.push_back(web::text_between(piece, kNameMarker, kValueEnd));
    items.discount_item_pictures.push_back(web::text_between(piece, kPictureMarker, kValueEnd));
  }
}

// ---- adding and cancelling ---------------------------------------------------------------------

std::string market_discount_items_change(const MarketBackend& backend, std::string_view activity_id,
                                         std::string_view item_ids, std::string_view action, std::string_view discount) {
  BackendRequest request;
  request.method = 1;
  request.url = backend.backend_url("/pc/shopadmin/promotion/discount/" + std::string(action));
  // The item ids go into the body as given.
  request.body = "proId=" + std::string(activity_id) + "&itemIds=" + std::string(item_ids);
  // The session's extra headers follow the Referer line, which ends in CR LF.
  request.header_text = promotion_referer(backend, activity_id, discount) + backend.session().extra_headers();
  request.second_try = SecondTry::when_key_missing;
  request.expected_key = "msg";
  request.second_without_cookie = true;
  return backend.request(request).text;
}

DiscountOutcome discount_change_outcome(std::string_view answer) {
  // An answer with "成功" or kReplyOk counts as done; otherwise its reply message is kept for the
  // log.
  if (contains(answer, "成功") || contains(answer, kReplyOk)) return {true, {}};
  return {false, reply_message(answer)};
}

// Adding item 123 with success gives "商品：123已打折"; a failure gets the back-end's message appended
// after a colon.
std::string discount_log_line(std::string_view item_id, std::string_view action, const DiscountOutcome& outcome) {
  const bool add = action == kDiscountAdd;
  std::string line = "商品：" + std::string(item_id);
  if (outcome.ok) return line + (add ? "已打折" : "已取消打折");
  line += add ? "打折失败" : "取消打折失败";
  if (!outcome.message.empty()) line += "：" + outcome.message;
  return line;
}

std::size_t discount_batch_apply(const MarketBackend& backend, std::string_view activity_id, std::string_view discount,
                                 const std::vector<std::string>& item_ids, std::string_view action,
                                 BatchObserver& observer, std::stop_token stop) {
  std::size_t handled = 0;
  // The stop is tested before each item, so the request in progress always finishes.
  for (std::size_t i = 0; i < item_ids.size() && !stop.stop_requested(); ++i) {
    const DiscountOutcome outcome =
        discount_change_outcome(market_discount_items_change(backend, activity_id, item_ids[i], action, discount));
    observer.log_line(discount_log_line(item_ids[i], action, outcome));
    observer.item_done(i, outcome.ok);
    ++handled;
    // The seller port is pumped after each item, so the window stays responsive through a long
    // batch.
    observer.seller().pump();
  }
  // The count covers every request sent, successful or not.
  return handled;
}

}  // namespace tavrilo::market
