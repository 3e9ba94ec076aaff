#pragma once
// The publishing loop: one worker thread walks the rows of the publishing list, publishes
// each row's record, records the result and waits the publish interval between items.
// Rows whose status holds "成功" are skipped, so a run can be started again over the same
// list; with re-publishing on, the worker runs pass after pass until a pass attempts no
// row or the user stops.
//
// Before an item is sent, the shop is asked what it shows of it (shop_presence.h): a row
// whose item the shop holds, may still get from an earlier save, or cannot be read well
// enough to tell is held, and tried again by the next press of the start button; the
// publish interval is waited only before a save.
//
// One worker at a time. Stopping is cooperative: the stop request ends the waits and the
// transfers at once, the worker then returns without writing any further status, and the
// stop routine waits for it. Records are changed only as whole records through the store,
// so a stop never leaves item_list or move_queue half-written.

#include "items/item_store.h"
#include "market/publish_context.h"
#include "market/publish_texts.h"
#include "market/shelf_actions.h"
#include "market/shop_presence.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tavrilo::market {

// One row of 超级列表框_迷你商品列表.
struct PublishRow {
  std::string title;   // column 1
  std::string status;  // column 2
};

// A row no pass sends again: it succeeded, or the shop holds its item.
bool publish_row_done(std::string_view status);
// Whether a row's status says a save of its item may have made it without the item's id
// being known (no answer, an answer that could not be read or named no item, an item left
// in the placeholder category).
bool publish_status_saved_maybe(std::string_view status);

// publish_wait_seconds: n below 10 is one wait; otherwise n div 10 waits of 10 seconds and
// one of n mod 10. False when the stop request ended it.
bool publish_wait_seconds(const PublishWait& wait, int seconds, std::stop_token stop);

class PublishWorker {
 public:
  PublishWorker(PublishServices services, items::ItemStore& store);
  // Stops a run and waits for the worker, writing nothing.
  ~PublishWorker();
  PublishWorker(const PublishWorker&) = delete;
  PublishWorker& operator=(const PublishWorker&) = delete;

  // publish_list_fill: one row per record of move_queue (move mode) or per main-list row
  // chosen for publishing, titled by the record's field 3 without "@@@": "等待发布", or
  // what the publish record or the published mark knows of an earlier save. `main_status`
  // gives what a main-list row shows: where the record knows nothing (its file was
  // deleted), a row there saying that a save may have made the item keeps saying so.
  void publish_list_fill(bool move_mode, const std::function<std::string(std::size_t main_row)>& main_status = {});
  std::vector<PublishRow> rows() const;

  // publish_start: false, starting nothing, while a worker runs.
  bool publish_start(bool move_mode);
  // publish_stop: the worker stops and is waited for; then the item it broke off, if any,
  // reads kPublishStopped in both lists (or, when a save of it had gone out, what may have
  // become of it), the log "停止发布" and the start button is enabled again.
  void publish_stop();
  bool running() const;
  // Waits until the worker has ended by itself (tests; the program's exit).
  void wait_until_idle();

 private:
  void publish_loop(bool move_mode, std::stop_token stop);
  // What the shop shows of row `r`'s item, after what other copies wrote is read; nothing
  // once a stop came.
  std::optional<ShopVerdict> look_at_row(std::size_t r, const std::string& record, std::stop_token stop);
  PublishRow list_row(const std::string& record) const;
  // What the publish record knows of the item in the shop of the login (of any shop while
  // none is known); empty when nothing.
  std::string known_status(const std::string& record) const;
  void set_status(std::size_t row, const std::string& status);
  std::string status_of(std::size_t row) const;
  std::string title_of(std::size_t row, const std::string& record) const;
  void join_worker();

  PublishServices services_;
  items::ItemStore& store_;

  mutable std::mutex rows_lock_;
  std::vector<PublishRow> rows_;
  // The item between its "正在发布" and its result: the publishing row and, from the main
  // list, its row there.
  struct InProgress {
    std::size_t row = 0;
    std::optional<std::size_t> main_row;
    // What the rows say once the stop has ended the worker.
    std::string stopped_status = std::string(kPublishStopped);
  };
  std::optional<InProgress> in_progress_;

  // What the shop shows of each row's item.
  ShopPresence presence_;

  std::mutex worker_lock_;  // start and stop, one at a time
  std::jthread worker_;
  std::atomic<bool> running_{false};
};

}  // namespace tavrilo::market
