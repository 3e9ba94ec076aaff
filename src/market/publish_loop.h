#pragma once
// The publishing loop: one worker thread walks the rows of the publishing list, publishes
// each row's record, records the result and waits the publish interval between items.
// Rows whose status holds "成功" are skipped, so a run can be started again over the same
// list; with re-publishing on, the worker runs pass after pass until a pass attempts no
// row or the user stops.
//
// One worker at a time. Stopping is cooperative: the stop request ends the waits and the
// transfers at once, the worker then returns without writing any further status, and the
// stop routine waits for it. Records are changed only as whole records through the store,
// so a stop never leaves item_list or move_queue half-written.

#include "items/item_store.h"
#include "market/publish_context.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tavrilo::market {

inline constexpr std::string_view kPublishWaiting = "等待发布";
// The row of a record already marked published: it holds "成功", so no pass sends it
// again. Saving the item in the editor clears the mark, for a seller who means to publish
// it once more.
inline constexpr std::string_view kPublishPublishedBefore = "此前已发布成功，不重复发布";
// The row, in both lists, of the item a stop broke off.
inline constexpr std::string_view kPublishStopped = "已停止发布";
inline constexpr std::string_view kPublishBusy = "正在发布，请等待...";
inline constexpr std::string_view kPublishBusyMain = "正在发布";
inline constexpr std::string_view kPublishStoppedAfterItem = "已停止发布！";
inline constexpr std::string_view kPublishIntervalLine = "秒后继续发布，请等待...";
inline constexpr std::string_view kPublishFinished = "已完成！";
inline constexpr std::string_view kPublishDoneMessage = "亲，商品发完了！快去看看吧！！";
inline constexpr std::string_view kPublishStopLine = "停止发布";
inline constexpr std::string_view kStartCaption = "开始发布";
inline constexpr std::string_view kStartBusyCaption = "正在发布";

// One row of 超级列表框_迷你商品列表.
struct PublishRow {
  std::string title;   // column 1
  std::string status;  // column 2
};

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
  // kPublishPublishedBefore for a record marked published.
  void publish_list_fill(bool move_mode);
  std::vector<PublishRow> rows() const;

  // publish_start: false, starting nothing, while a worker runs.
  bool publish_start(bool move_mode);
  // publish_stop: the worker stops and is waited for; then the item it broke off, if any,
  // reads kPublishStopped in both lists, the log "停止发布" and the start button is enabled
  // again.
  void publish_stop();
  bool running() const;
  // Waits until the worker has ended by itself (tests; the program's exit).
  void wait_until_idle();

 private:
  void publish_loop(bool move_mode, std::stop_token stop);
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
  };
  std::optional<InProgress> in_progress_;

  std::mutex worker_lock_;  // start and stop, one at a time
  std::jthread worker_;
  std::atomic<bool> running_{false};
};

}  // namespace tavrilo::market
