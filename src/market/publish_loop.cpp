#include "market/publish_loop.h"

#include "items/item_editor.h"
#include "items/item_record.h"
#include "items/publish_record.h"
#include "market/item_publish.h"
#include "market/market_texts.h"
#include "market/publish_options.h"
#include "market/publish_results.h"
#include "platform/log_file.h"
#include "web/text_routines.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace tavrilo::market {
namespace {

std::string record_title(const std::string& record) {
  const std::vector<std::string> fields = items::item_record_split(record);
  if (fields.size() < 3) return {};
  return web::text_replace(fields[2], items::kEmptyField, "");
}

}  // namespace

bool publish_row_done(std::string_view status) {
  if (status.find("成功") != std::string_view::npos) return true;
  for (const std::string_view held :
       {kPublishInShop, kPublishInShopEdited, kPublishInShopUnfinished, kPublishSentFromFolder}) {
    if (status.starts_with(held)) return true;
  }
  return false;
}

bool publish_status_saved_maybe(std::string_view status) {
  return publish_status_unsettled(status) || status.starts_with(kPublishNoItemId) ||
         status.starts_with(kPublishMaybeStrayInPlaceholder) ||
         status.find(kPublishStrayInPlaceholder) != std::string_view::npos;
}

bool publish_wait_seconds(const PublishWait& wait, int seconds, std::stop_token stop) {
  if (seconds < 10) return wait(std::chrono::seconds(std::max(seconds, 0)), stop);
  for (int i = 0; i < seconds / 10; ++i) {
    if (!wait(std::chrono::seconds(10), stop)) return false;
  }
  if (seconds % 10 == 0) return !stop.stop_requested();
  return wait(std::chrono::seconds(seconds % 10), stop);
}

PublishWorker::PublishWorker(PublishServices services, items::ItemStore& store)
    : services_(std::move(services)), store_(store), presence_(services_) {}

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

// What an earlier save left: the publish record's word, else the published mark's; else the
// row waits. None of these holds "成功": the run looks in the shop before it passes a row.
// In the shop of the login only: a listing of another shop is none of this one, and a published
// mark the record places only in another shop tells of that shop. (A login whose shop is not
// known is no other shop: the record counts every entry there.)
PublishRow PublishWorker::list_row(const std::string& record) const {
  std::string status = known_status(record);
  if (status.empty()) {
    const std::string shop_id = services_.backend.session().values().market_shop_id;
    const bool marked = items::item_record_published(record) &&
                        !(services_.publish_record != nullptr &&
                          services_.publish_record->known_elsewhere_only(record, shop_id));
    status = std::string(marked ? items::kStatusPublishedBefore : kPublishWaiting);
  }
  return {record_title(record), std::move(status)};
}

std::string PublishWorker::known_status(const std::string& record) const {
  if (services_.publish_record == nullptr) return {};
  return services_.publish_record->status_text(record, services_.backend.session().values().market_shop_id);
}

void PublishWorker::publish_list_fill(bool move_mode, const std::function<std::string(std::size_t)>& main_status) {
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
      if (record != nullptr && main_status && known_status(*record).empty()) {
        std::string shown = main_status(m);
        if (publish_status_saved_maybe(shown)) rows.back().status = std::move(shown);
      }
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
    // Left at "正在发布", the row would claim a publication that is not going on.
    const std::string& status = broken_off->stopped_status;
    set_status(broken_off->row, status);
    services_.observer.row_status(broken_off->row, status);
    if (broken_off->main_row) services_.observer.main_row_status(*broken_off->main_row, status);
  }
  services_.observer.log_line(std::string(kPublishStopLine));
  services_.observer.start_button(std::string(kStartCaption), true);
}

bool PublishWorker::running() const { return running_; }

void PublishWorker::wait_until_idle() {
  std::lock_guard guard(worker_lock_);
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

std::optional<ShopVerdict> PublishWorker::look_at_row(std::size_t r, const std::string& record, std::stop_token stop) {
  PublishObserver& out = services_.observer;
  // What every question of the look needs of the record, made once.
  const items::PublishItemKeys item = items::publish_item_keys(record);
  // What other copies of the program wrote is known before the look: the save goes only
  // when none of them wrote one of the item since (the record's claim before the save).
  if (services_.publish_record != nullptr) {
    // Another copy stopped while it holds the record's lock is waited for until the stop,
    // and the row says which copy; a stop gives the row back what it showed.
    const std::string shown = status_of(r);
    bool told = false;
    items::RecordWait wait{stop, [&](const std::string& status) {
                             told = true;
                             set_status(r, status);
                             out.row_status(r, status);
                             out.log_line(status);
                           }};
    services_.publish_record->look_begins(item, wait);
    if (stop.stop_requested()) {
      if (told) {
        set_status(r, shown);
        out.row_status(r, shown);
      }
      return std::nullopt;
    }
  }
  ShopVerdict look = presence_.look(status_of(r), item, stop);
  if (stop.stop_requested()) return std::nullopt;
  return look;
}

void PublishWorker::publish_loop(bool move_mode, std::stop_token stop) {
  PublishObserver& out = services_.observer;
  const bool activity_chosen = !services_.discount.discount_activity_id().empty();
  services_.categories.forget_fetched();
  // The shop is looked in afresh by every run.
  presence_.run_begins();
  // A save went out earlier in the run: the interval is waited before the next one.
  bool interval_due = false;
  for (;;) {
    const std::vector<std::size_t> selected = store_.publish_selected_rows();
    const std::size_t count = move_mode ? store_.count(items::StoreList::MoveQueue) : selected.size();
    // A record a newer program wrote is never written here, so no save could be claimed:
    // none is tried, nor the shop looked in, and the rows say why.
    if (services_.publish_record != nullptr && services_.publish_record->newer_format()) {
      const std::string held(items::kStatusRecordNewer);
      out.log_line(held);
      for (std::size_t r = 0; r < count; ++r) {
        if (publish_row_done(status_of(r))) continue;
        set_status(r, held);
        out.row_status(r, held);
      }
      out.start_button(std::string(kStartCaption), true);
      return;
    }
    std::size_t attempted = 0;
    for (std::size_t r = 0; r < count; ++r) {
      if (stop.stop_requested()) return;
      std::optional<items::ItemStore::SerialRecord> stored;
      std::optional<std::size_t> main_row;
      if (move_mode) {
        stored = store_.serial_record(items::StoreList::MoveQueue, r);
      } else {
        main_row = selected[r];
        stored = store_.serial_record(items::StoreList::Items, *main_row);
      }
      if (!stored) continue;  // the row is gone
      const std::string* const record = &stored->text;
      if (publish_row_done(status_of(r))) continue;
      if (web::text_trim(title_of(r, *record)).empty()) continue;
      std::optional<ShopVerdict> look = look_at_row(r, *record, stop);
      if (!look) return;
      if (!look->held && interval_due) {
        // The interval comes between two saves: rows only looked at and held in between did
        // not need it. The item is looked at again after it, right before its save: the shop
        // may have changed during the wait (a late save's listing shown at last, another
        // copy's save), and a save goes only on what the shop shows now.
        const int interval =
            publish_settings_load(services_.backend.config(), activity_chosen).publish_interval_seconds;
        if (interval != 0) {
          if (!publish_wait_seconds(services_.wait, interval, stop)) return;
          look = look_at_row(r, *record, stop);
          if (!look) return;
        }
        interval_due = false;
      }
      if (look->held) {
        set_status(r, *look->held);
        out.row_status(r, *look->held);
        if (main_row) out.main_row_status(*main_row, *look->held);
        // The lists' columns show the start of a long status; the log shows it whole.
        out.held_row_line(r, std::string(kPublishHeldRowLead) + std::to_string(r + 1) +
                                 std::string(kPublishHeldRowTail) + *look->held);
        continue;
      }
      out.log_clear();
      if (!look->removed.empty()) {
        out.log_line(std::string(kPublishListingRemovedLead) + publish_id_list(look->removed) +
                     std::string(kPublishListingRemovedTail));
      }
      if (!look->deleted.empty()) {
        out.log_line(std::string(kPublishListingGoneLead) + publish_id_list(look->deleted) +
                     std::string(kPublishListingGoneTail));
      } else if (look->lacking && look->removed.empty()) {
        out.log_line(std::string(kPublishShopLacksItem));
      }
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
      // Whatever the seller does to this row from now on is done to the item this run sends.
      if (services_.publish_record != nullptr) services_.publish_record->follow_row(stored->serial);
      const PublishOutcome outcome =
          market_item_publish_run(services_, *record, stop, next.value_or(std::string()), [&](const std::string& status) {
            set_status(r, status);
            out.row_status(r, status);
          });
      if (outcome.kind == PublishOutcome::Kind::stopped) {
        if (outcome.save_sent) {
          std::lock_guard guard(rows_lock_);
          if (in_progress_) in_progress_->stopped_status = outcome.status_override;
        }
        return;
      }
      presence_.save_went(outcome, *record);
      if (outcome.kind == PublishOutcome::Kind::sent) interval_due = true;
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
      // The wait itself comes before the next save, if one follows.
      if (interval != 0) out.log_line(std::to_string(interval) + std::string(kPublishIntervalLine));
    }

    const PublishOptions options = publish_settings_load(services_.backend.config(), activity_chosen);
    if (!options.republish_failed || attempted == 0) {
      out.log_line(std::string(kPublishFinished));
      // Once every row is done a later press of the start button finds nothing to publish;
      // rows held or failed stay for it, which tries them again.
      bool left = false;
      for (std::size_t r = 0; r < count && !left; ++r) {
        left = !publish_row_done(status_of(r)) && !web::text_trim(title_of(r, std::string())).empty();
      }
      if (!left) {
        store_.clear(items::StoreList::MoveQueue);
        store_.set_publish_selected_rows({});
      }
      out.start_button(std::string(kStartCaption), true);
      if (options.done_message) {
        out.message_box({std::string(kPublishDoneMessage), std::string(kBoxTitle), kBoxInformation});
      }
      return;
    }
    // Another pass over the rows that did not succeed; its first save waits the interval.
  }
}

}  // namespace tavrilo::market
