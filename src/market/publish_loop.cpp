#include "market/publish_loop.h"

#include "items/item_record.h"
#include "market/item_publish.h"
#include "market/market_texts.h"
#include "market/publish_options.h"
#include "market/publish_results.h"
#include "platform/log_file.h"
#include "web/text_routines.h"

#include <utility>

namespace tavrilo::market {
namespace {

// Pages of each goods list read at most when looking for an unanswered save's item.
constexpr int kMostGoodsPages = 50;

enum class InShop { yes, no, unknown };

// Whether the shop's goods (on sale or in the warehouse) hold an item of this title; unknown
// when a page of the list did not answer, so that a doubt never leads to a second copy.
InShop item_in_shop(const MarketBackend& backend, const std::string& title, std::stop_token stop) {
  // The title as the save sent it: without double quotes.
  const std::string wanted = web::text_trim(web::text_replace(title, "\"", ""));
  const std::string base = backend.session().base_url();
  for (const std::string type : {"1", "2"}) {
    for (int page = 1; page <= kMostGoodsPages; ++page) {
      if (stop.stop_requested()) return InShop::unknown;
      BackendRequest request;
      request.url = base + "/pcx/item/list?goodsName=&goodsCode=&_ajax=1&type=" + type + "&page=" +
                    std::to_string(page) + "&itemId=&lastUpdateStart=&lastUpdateEnd=&searchStatus=";
      request.header_text = backend.referer_headers("/pcx/itemmanager/item/list?type=" + type);
      request.second_try = SecondTry::when_key_missing;
      request.expected_key = "goodsList";
      const BackendAnswer answer = backend.request(request, stop);
      if (answer.text.find("goodsList") == std::string::npos) return InShop::unknown;
      web::TextArray titles;
      web::text_between_all(answer.text, "\"title\":\"", "\"", titles);
      for (const std::string& shown : titles) {
        if (web::text_trim(shown) == wanted) return InShop::yes;
      }
      if (titles.empty() || answer.text.find("goodsList\":[]") != std::string::npos) break;
      if (page == kMostGoodsPages) return InShop::unknown;
    }
  }
  return InShop::no;
}

std::string record_title(const std::string& record) {
  const std::vector<std::string> fields = items::item_record_split(record);
  if (fields.size() < 3) return {};
  return web::text_replace(fields[2], items::kEmptyField, "");
}

// A record published before (in this run or an earlier one, as its backup says) is not
// sent again unasked: one item would stand in the shop twice.
PublishRow list_row(const std::string& record) {
  return {record_title(record),
          std::string(items::item_record_published(record) ? kPublishPublishedBefore : kPublishWaiting)};
}

}  // namespace

bool publish_wait_seconds(const PublishWait& wait, int seconds, std::stop_token stop) {
  if (seconds < 10) return wait(std::chrono::seconds(std::max(seconds, 0)), stop);
  for (int i = 0; i < seconds / 10; ++i) {
    if (!wait(std::chrono::seconds(10), stop)) return false;
  }
  if (seconds % 10 == 0) return !stop.stop_requested();
  return wait(std::chrono::seconds(seconds % 10), stop);
}

PublishWorker::PublishWorker(PublishServices services, items::ItemStore& store)
    : services_(std::move(services)), store_(store) {}

PublishWorker::~PublishWorker() {
  std::lock_guard guard(worker_lock_);
  join_worker();
}

void PublishWorker::join_worker() {
  if (!worker_.joinable()) return;
  if (worker_.get_id() == std::this_thread::get_id()) {
    // Asked from the worker itself (an observer's call): it ends at its next check, and
    // whoever starts or destroys next joins it.
    worker_.request_stop();
    return;
  }
  worker_.request_stop();
  worker_.join();
}

void PublishWorker::publish_list_fill(bool move_mode) {
  std::vector<PublishRow> rows;
  if (move_mode) {
    for (const std::string& record : store_.move_queue()) {
      services_.observer.log_clear();
      rows.push_back(list_row(record));
    }
  } else {
    const items::ItemRows items = store_.items();
    for (std::size_t m : store_.publish_selected_rows()) {
      const std::string* record = items.find(m);
      rows.push_back(record ? list_row(*record) : PublishRow{std::string(), std::string(kPublishWaiting)});
    }
  }
  std::lock_guard guard(rows_lock_);
  rows_ = std::move(rows);
}

std::vector<PublishRow> PublishWorker::rows() const {
  std::lock_guard guard(rows_lock_);
  return rows_;
}

void PublishWorker::set_status(std::size_t row, const std::string& status) {
  {
    std::lock_guard guard(rows_lock_);
    if (row >= rows_.size()) rows_.resize(row + 1);
    rows_[row].status = status;
  }
}

std::string PublishWorker::status_of(std::size_t row) const {
  std::lock_guard guard(rows_lock_);
  return row < rows_.size() ? rows_[row].status : std::string();
}

std::string PublishWorker::title_of(std::size_t row, const std::string& record) const {
  {
    std::lock_guard guard(rows_lock_);
    if (row < rows_.size()) return rows_[row].title;
  }
  return record_title(record);
}

bool PublishWorker::publish_start(bool move_mode) {
  std::lock_guard guard(worker_lock_);
  if (running_) return false;
  if (worker_.joinable()) worker_.join();  // a run that ended by itself
  running_ = true;
  {
    std::lock_guard rows_guard(rows_lock_);
    in_progress_.reset();
  }
  services_.observer.start_button(std::string(kStartBusyCaption), false);
  worker_ = std::jthread([this, move_mode](std::stop_token stop) {
    publish_loop(move_mode, stop);
    running_ = false;
  });
  return true;
}

void PublishWorker::publish_stop() {
  std::optional<InProgress> broken_off;
  {
    std::lock_guard guard(worker_lock_);
    join_worker();
    // Only once the worker has ended (not when asked from the worker itself): it writes no
    // status after this one.
    if (!worker_.joinable()) {
      std::lock_guard rows_guard(rows_lock_);
      broken_off = std::exchange(in_progress_, std::nullopt);
    }
  }
  if (broken_off) {
    // The item went no further than "正在发布"; left so, the row would claim a publication
    // that is not going on.
    set_status(broken_off->row, std::string(kPublishStopped));
    services_.observer.row_status(broken_off->row, std::string(kPublishStopped));
    if (broken_off->main_row) services_.observer.main_row_status(*broken_off->main_row, std::string(kPublishStopped));
  }
  services_.observer.log_line(std::string(kPublishStopLine));
  services_.observer.start_button(std::string(kStartCaption), true);
}

bool PublishWorker::running() const { return running_; }

void PublishWorker::wait_until_idle() {
  std::lock_guard guard(worker_lock_);
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

void PublishWorker::publish_loop(bool move_mode, std::stop_token stop) {
  PublishObserver& out = services_.observer;
  const bool activity_chosen = !services_.discount.discount_activity_id().empty();
  services_.categories.forget_fetched();
  for (;;) {
    const std::vector<std::size_t> selected = store_.publish_selected_rows();
    const std::size_t count = move_mode ? store_.count(items::StoreList::MoveQueue) : selected.size();
    std::size_t attempted = 0;
    for (std::size_t r = 0; r < count; ++r) {
      if (stop.stop_requested()) return;
      std::optional<std::string> record;
      std::optional<std::size_t> main_row;
      if (move_mode) {
        record = store_.record(items::StoreList::MoveQueue, r);
      } else {
        main_row = selected[r];
        record = store_.record(items::StoreList::Items, *main_row);
      }
      if (!record) continue;  // the row is gone
      if (status_of(r).find("成功") != std::string::npos) continue;
      if (web::text_trim(title_of(r, *record)).empty()) continue;
      // A save that got no answer, or none that could be read, is sent again only when the
      // shop's goods show that it did not make the item.
      if (publish_status_unsettled(status_of(r)) &&
          item_in_shop(services_.backend, item_field_clean(title_of(r, *record)), stop) != InShop::no) {
        continue;
      }

      out.log_clear();
      {
        std::lock_guard guard(rows_lock_);
        in_progress_ = InProgress{r, main_row};
      }
      if (main_row) out.main_row_status(*main_row, std::string(kPublishBusyMain));
      set_status(r, std::string(kPublishBusy));
      out.row_status(r, std::string(kPublishBusy));

      // The record after this one, as far as the list shows it now: only a hint for
      // fitting its first picture early.
      std::optional<std::string> next;
      if (r + 1 < count) {
        next = move_mode ? store_.record(items::StoreList::MoveQueue, r + 1)
                         : store_.record(items::StoreList::Items, selected[r + 1]);
      }
      const PublishOutcome outcome = market_item_publish_run(services_, *record, stop, next.value_or(std::string()));
      if (outcome.kind == PublishOutcome::Kind::stopped) return;
      const PublishResult result =
          publish_result_handle(services_, store_, outcome, {r, move_mode, main_row}, *record);
      set_status(r, result.status);
      {
        std::lock_guard guard(rows_lock_);
        in_progress_.reset();
      }
      platform::log_line("\xB7\xA2\xB2\xBC\xA3\xBA" + std::to_string(r + 1) + "\xA3\xBA" + result.status);  // 发布：<row>：<status>

      if (stop.stop_requested()) {
        out.log_line(std::string(kPublishStoppedAfterItem));
        out.start_button(std::string(kStartCaption), true);
        return;
      }
      ++attempted;
      const int interval =
          publish_settings_load(services_.backend.config(), activity_chosen).publish_interval_seconds;
      if (interval != 0) {
        out.log_line(std::to_string(interval) + std::string(kPublishIntervalLine));
        if (r + 1 != count && !publish_wait_seconds(services_.wait, interval, stop)) return;
      }
    }

    const PublishOptions options = publish_settings_load(services_.backend.config(), activity_chosen);
    if (!options.republish_failed || attempted == 0) {
      out.log_line(std::string(kPublishFinished));
      // A later press of the start button finds nothing to publish.
      store_.clear(items::StoreList::MoveQueue);
      store_.set_publish_selected_rows({});
      out.start_button(std::string(kStartCaption), true);
      if (options.done_message) {
        out.message_box({std::string(kPublishDoneMessage), std::string(kBoxTitle), kBoxInformation});
      }
      return;
    }
    // Another pass over the rows that did not succeed.
    if (options.publish_interval_seconds != 0) {
      out.log_line(std::to_string(options.publish_interval_seconds) + std::string(kPublishIntervalLine));
      if (!publish_wait_seconds(services_.wait, options.publish_interval_seconds, stop)) return;
    }
  }
}

}  // namespace tavrilo::market
