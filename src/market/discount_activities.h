#pragma once
// The shop's time-limited discount activities ("限时折扣"): reading the activities, the
// seller's choice of one, reading the items that are in an activity or can join it, and
// adding an item to an activity or cancelling it.
//
// The choice is one for the whole program: the main window, the batch discount window
// and publishing share one DiscountActivities, owned by the application. Publishing reads
// it from its worker, so it is guarded and handed out as copies. Nothing is saved.

#include "market/market_session.h"
#include "market/shelf_actions.h"
#include "web/text_routines.h"

#include <cstddef>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrilo::market {

// Activity statuses as the back-end's list is asked for them.
inline constexpr std::string_view kActivityNotStarted = "1";
inline constexpr std::string_view kActivityRunning = "2";
inline constexpr std::string_view kActivityEnded = "3";
// The kind every caller writes into an activity line.
inline constexpr std::string_view kActivityKindTimed = "限时折扣";
// Item queries: items that may join the activity, items taking part.
inline constexpr std::string_view kItemsNotInActivity = "1";
inline constexpr std::string_view kItemsInActivity = "2";
// Actions of market_discount_items_change.
inline constexpr std::string_view kDiscountAdd = "additem";
inline constexpr std::string_view kDiscountCancel = "cancelitem";

inline constexpr std::string_view kMessageNoDiscountPermission = "无权限，请设置账号权限";

// An item query asks for at most this many pages. A shop's items fill a few dozen pages
// of the back-end's list; a query that still gets items after this many is answered by a
// back-end stuck on one page, and would otherwise run until the seller stops it.
inline constexpr int kDiscountItemsPageCap = 500;

// Results of market_discount_activities_get.
enum DiscountListResult { kDiscountDenied = 0, kDiscountListed = 1, kDiscountNone = 2 };

// A combo box of activities (组合框_活动名称) as the routines fill and read it; the window
// mirrors it into its control.
struct ActivityCombo {
  std::vector<std::string> entries;
  int current = -1;  // no current entry
  std::string current_text() const;
};

class DiscountActivities {
 public:
  // discount_activities: the lines of the last reload, "id|name|discount|start|end|status|kind".
  std::vector<std::string> activities() const;
  // discount_activity_record: the chosen line split at "|"; seven members when chosen.
  std::vector<std::string> record() const;
  bool chosen() const;
  // discount_activity_id and discount_activity_discount (first three characters of the
  // line's discount: 8.50 gives 8.5).
  std::string activity_id() const;
  std::string discount() const;
  // Both at once, from the same choice: what the record builders and publishing copy.
  std::pair<std::string, std::string> id_and_discount() const;

  void clear_activities();
  void add_activity(std::string line);
  // Takes an entry's text as the choice (discount_activity_select). An empty text changes
  // nothing; a line of other than seven fields is no choice, while the id and discount
  // keep their earlier values.
  void select(std::string_view entry_text);

 private:
  mutable std::mutex lock_;
  std::vector<std::string> discount_activities_;
  std::vector<std::string> discount_activity_record_;
  std::string discount_activity_id_;
  std::string discount_activity_discount_;
};

// Reads the activities of one status. With `reset` the activity list is emptied first;
// with `fill` the combo box is refilled from the whole list, its first entry current.
// Gives kDiscountDenied when the back-end refuses ("无权限"), kDiscountNone when it has
// no activity of that status, kDiscountListed otherwise.
int market_discount_activities_get(const MarketBackend& backend, DiscountActivities& activities, std::string_view status,
                                   std::string_view kind, bool reset, ActivityCombo* fill);

// The load buttons: after a session check, the running activities and then those not yet
// started into the list and `combo`, and the first becomes the choice. Tells the seller
// `seller` when the account may not see activities.
void discount_activities_reload(MarketBackend& backend, DiscountActivities& activities, ActivityCombo& combo,
                                platform::SellerPort& seller);

// The combo box's current entry becomes the choice.
void discount_activity_select(DiscountActivities& activities, const ActivityCombo& combo);

// The activity items: ids, names and picture addresses at the same positions.
struct DiscountItems {
  web::TextArray discount_item_ids;
  web::TextArray discount_item_names;
  web::TextArray discount_item_pictures;
};

// Appends the items of the activity whose isSelected is false (status "1") or true (any
// other status), page after page. Paging ends on the back-end's end marker, on a page that
// holds no item at all, after `page_cap` pages, or after the page in progress once `stop`
// is requested.
void market_discount_items_get(const MarketBackend& backend, std::string_view activity_id, std::string_view status,
                               std::string_view discount, DiscountItems& items, ItemsLoading* loading = nullptr,
                               std::stop_token stop = {}, int page_cap = kDiscountItemsPageCap);

// Adds (kDiscountAdd) or cancels (kDiscountCancel) items of an activity; gives the
// back-end's unescaped answer, which discount_change_outcome judges.
std::string market_discount_items_change(const MarketBackend& backend, std::string_view activity_id,
                                         std::string_view item_ids, std::string_view action, std::string_view discount);

struct DiscountOutcome {
  bool ok = false;
  std::string message;  // the back-end's message when it refused; may be empty
};
// Done when the answer says "成功" or "正常"; else the back-end's message.
DiscountOutcome discount_change_outcome(std::string_view answer);

// The log line of one item: "商品：" + id + "已打折" (已取消打折) when the back-end did it,
// otherwise the failure with its message.
std::string discount_log_line(std::string_view item_id, std::string_view action, const DiscountOutcome& outcome);

// Adds or cancels every item in order, one request each, logging each real outcome; ends
// early when `stop` is requested between items. Gives the number of items handled.
std::size_t discount_batch_apply(const MarketBackend& backend, std::string_view activity_id, std::string_view discount,
                                 const std::vector<std::string>& item_ids, std::string_view action,
                                 BatchObserver& observer, std::stop_token stop = {});

}  // namespace tavrilo::market
