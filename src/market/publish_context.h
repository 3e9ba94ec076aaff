#pragma once
// What publishing works with: the back-end client, the category state, the shop actions
// it calls after a save, the window it reports to, and the clock, chance and waits that
// tests replace.
//
// Publishing runs on one worker thread. It reports through PublishObserver; a window
// implements the observer by posting to its GUI thread, and must never block in it (the
// stop routine waits for the worker to end).

#include "market/category_schema.h"
#include "market/market_session.h"
#include "platform/clock.h"
#include "platform/hosts.h"
#include "platform/ui_hooks.h"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

namespace tavrilo::items {
class PublishRecord;
}

namespace tavrilo::market {

// ---- reporting ------------------------------------------------------------------------------

class PublishObserver {
 public:
  virtual ~PublishObserver() = default;
  // 编辑框_发布日志: one line (the observer adds the line end), or emptied.
  virtual void log_line(const std::string& /*gbk_text*/) {}
  virtual void log_clear() {}
  // The line of a row the run holds (its whole status, named by its row): the window keeps it
  // through the emptying before each item for as long as the row stays held. By default an
  // ordinary line.
  virtual void held_row_line(std::size_t /*row*/, const std::string& gbk_text) { log_line(gbk_text); }
  // 超级列表框_迷你商品列表, column 2 of row `row` (from 0).
  virtual void row_status(std::size_t /*row*/, const std::string& /*gbk_text*/) {}
  // 超级列表框_商品列表, column 1 of main-list row `main_row` (from 0).
  virtual void main_row_status(std::size_t /*main_row*/, const std::string& /*gbk_text*/) {}
  // 标签_防止合并倒计时's caption.
  virtual void countdown(const std::string& /*caption*/) {}
  // 按钮_开始发布's caption and whether it is enabled.
  virtual void start_button(const std::string& /*caption*/, bool /*enabled*/) {}
  // The options as publish_settings_load read them, for the option boxes.
  virtual void options_loaded(const struct PublishOptions& /*options*/) {}
  // A message box (the run's done message); the window shows it from its own thread.
  virtual void message_box(const platform::MessageBoxRequest& /*request*/) {}
};

// ---- the category state -------------------------------------------------------------------------

// The schema a record is published with.
struct PublishSchemaLookup {
  bool loaded = false;
  CategorySchema schema;
  std::string message;  // why not, when not loaded
  // Why the schema's request failed, when it did (the transport's reason).
  std::string request_failure;
};

class PublishCategories {
 public:
  virtual ~PublishCategories() = default;
  // The cid of the category chosen in the main window (item 3 of current_category).
  virtual std::string chosen_cid() = 0;
  // The publish schema of category `cid`.
  virtual PublishSchemaLookup schema_for(std::string_view cid, std::stop_token stop) = 0;
  virtual std::string placeholder_cid() = 0;
  // placeholder_properties; when still empty they are built from "其他属性:默认" over
  // the placeholder's template first, and then stay.
  virtual std::string placeholder_properties_for_publish() = 0;
  // Forgets schemas fetched for records (a new run reads the back-end afresh).
  virtual void forget_fetched() {}
};

// The category chosen and loaded in the main window, and for a record of any other
// category that category's own schema, fetched from the back-end once per run.
class ChosenCategoryPublishing final : public PublishCategories {
 public:
  ChosenCategoryPublishing(MarketBackend& backend, CategoryChoice& choice);

  std::string chosen_cid() override;
  PublishSchemaLookup schema_for(std::string_view cid, std::stop_token stop) override;
  std::string placeholder_cid() override;
  std::string placeholder_properties_for_publish() override;
  void forget_fetched() override;

 private:
  MarketBackend& backend_;
  CategoryChoice& choice_;
  std::mutex lock_;
  std::map<std::string, CategorySchema, std::less<>> fetched_;
};

// ---- shop actions after a save -------------------------------------------------------------------

// The shelf action on one item (operation "1" on sale, "2" off sale): "成功" or the
// back-end's message.
class ShelfActions {
 public:
  virtual ~ShelfActions() = default;
  virtual std::string market_item_shelf(std::string_view item_id, std::string_view operation) = 0;
};

// The chosen discount activity and the request that adds an item to it.
class DiscountActions {
 public:
  virtual ~DiscountActions() = default;
  virtual std::string discount_activity_id() = 0;
  virtual std::string discount_activity_discount() = 0;
  // The unescaped answer, judged by the caller.
  virtual std::string market_discount_items_change(std::string_view activity_id, std::string_view item_ids,
                                                   std::string_view action, std::string_view discount) = 0;
};

// ---- time ------------------------------------------------------------------------------------------

// Waits `duration` unless `stop` is requested first; false when it was.
using PublishWait = std::function<bool(std::chrono::milliseconds duration, std::stop_token stop)>;

// The real wait: the worker sleeps and wakes at once on a stop request.
PublishWait publish_sleep_wait();

// ---- everything together -------------------------------------------------------------------------

struct PublishServices {
  MarketBackend& backend;
  PublishCategories& categories;
  ShelfActions& shelf;
  DiscountActions& discount;
  PublishObserver& observer;
  const platform::Clock& clock;
  platform::Random& random;
  PublishWait wait = publish_sleep_wait();
  // How long an item save may take before it counts as unanswered.
  std::chrono::milliseconds save_timeout{60000};
  // The picture that stands in for a missing colour picture of an item without covers;
  // the hosts file's market.colour_picture_fallback (MarketPublishing reads it).
  std::string colour_picture_fallback = std::string(platform::market_defaults::kColourPictureFallback);
  // Where every save that goes out is written down before it goes, and its outcome once it
  // is known, so that no later run sends the item blindly again; nullptr: nothing is kept
  // beyond the publishing list's rows.
  items::PublishRecord* publish_record = nullptr;
};

}  // namespace tavrilo::market
