#pragma once
// The publishing loop: one worker thread walks the rows of the publishing list, publishes
// each row's record, records the result and waits the publish interval between items.
// Rows whose status holds "成功" are skipped, so a run can be started again over the same
// list; with re-publishing on, the worker runs pass after pass until a pass attempts no
// row or the user stops.
//
// An item an earlier save may have put into the shop (its publish record says so, its
// record is marked published, or its row says the save went unanswered) is looked for in
// the shop's goods before it is sent, by its id where known and by every title its saves
// sent: one the shop holds is not sent again. So is an item whose title a save sent into
// the shop before: the shop would hold two of one title. Rows held so are tried again by
// the next press of the start button; the publish interval is waited only before a save.
//
// One worker at a time. Stopping is cooperative: the stop request ends the waits and the
// transfers at once, the worker then returns without writing any further status, and the
// stop routine waits for it. Records are changed only as whole records through the store,
// so a stop never leaves item_list or move_queue half-written.

#include "items/item_store.h"
#include "market/earlier_save_hold.h"
#include "market/publish_context.h"
#include "market/shelf_actions.h"
#include "market/shop_look.h"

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

inline constexpr std::string_view kPublishWaiting = "等待发布";
// The row of an item the shop is found to hold: it is done, as a success is, and names the
// shop's item after "，商品ID：". An edited item keeps its old listing until the seller
// removes it; one whose anti-merge steps never ended stands in the placeholder category.
inline constexpr std::string_view kPublishInShop = "店铺中已有此商品，不重复发布";
inline constexpr std::string_view kPublishInShopEdited = "店铺中有修改前的商品，删除后才重发";
inline constexpr std::string_view kPublishInShopUnfinished = "店铺中已有此商品，防止合并同款未完成";
// The shop holds a listing of the item's title, this item's or another's (the shop counts
// two listings of one title as duplicates): the row names the listings and how to publish
// the item all the same.
inline constexpr std::string_view kPublishSameTitleLead = "店铺中已有同标题的商品（ID：";
inline constexpr std::string_view kPublishSameTitleTail = "），修改标题或删除该商品后再发布";
// A listing of the title a save of this item sent without learning the item's id (a save
// that got no answer, a record marked published that nothing else is known of): it may be
// the item itself. The row names it; the seller checks it in the shop and deletes it to
// have the item published anew.
inline constexpr std::string_view kPublishMaybeOwnLead = "店铺中的商品（ID：";
inline constexpr std::string_view kPublishMaybeOwnTail = "）可能就是此前发布未确认的这件商品，请到店铺确认；要重新发布，请先删除该商品";
// The shop's goods could not be looked in: the item is not sent on a doubt. Which list and
// page, and why, follow.
inline constexpr std::string_view kPublishShopUnread = "未能读取店铺商品，暂不发布，请稍后再试";
// The goods list gave back listings its filters cannot have chosen: the run reads the
// whole shop once instead.
inline constexpr std::string_view kPublishShopFilterIgnored = "店铺商品列表未按条件筛选，读取整个店铺的商品，请等待...";
inline constexpr std::string_view kPublishShopReadLead = "店铺商品已读取，共";
inline constexpr std::string_view kPublishShopReadTail = "件";
inline constexpr std::string_view kPublishShopLacksItem = "店铺中没有此前发布的这件商品，重新发布";
// A save of the item went out a moment ago (this run's, a killed run's or another copy's)
// and its answer may still come: the shop not holding the item yet says nothing. The row
// waits, naming the time after which a look that finds nothing sends the item.
inline constexpr std::string_view kPublishEarlierSaveLead = "此前的保存可能仍会到达店铺，暂不发布；";
inline constexpr std::string_view kPublishEarlierSaveTail = " 后再次发布时重新到店铺查看";
// The same for a save of the item's title by another record of it (the item collected
// apart: another copy's, or another row's), named between the two.
inline constexpr std::string_view kPublishTitleSaveLead = "同一标题的另一次保存（";
inline constexpr std::string_view kPublishTitleSaveMiddle = "）可能仍会到达店铺，暂不发布；";
// The log line of a row the run holds, which names it: "第2个商品：" and its whole status.
inline constexpr std::string_view kPublishHeldRowLead = "第";
inline constexpr std::string_view kPublishHeldRowTail = "个商品：";
// Beyond the save's time-out, before an earlier save without an answer counts as lost.
inline constexpr std::chrono::seconds kEarlierSaveMargin{30};
// The row, in both lists, of the item a stop broke off before any save of it went out.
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
  // Before an item an earlier save may have put into the shop is sent: `held` is the status
  // of a row that is not to be sent (the shop holds it, or its goods could not be read);
  // `lacking` says the shop was found without it.
  struct ShopVerdict {
    std::optional<std::string> held;
    bool lacking = false;
  };
  ShopVerdict look_in_shop(std::size_t row, const std::string& record, std::stop_token stop);
  // The status of a row whose item's earlier save may still make it (its "unsettled" entry
  // is younger than the save's time-out and a margin), or a save of its title by another
  // record; nothing once that time has passed.
  std::optional<std::string> earlier_save_arriving(const std::string& record) const;
  // The listings of an item id, else of a title, else of an item code: through the goods
  // list's filters, or, once a page showed that the back-end ignores them, through the run's
  // reading of the whole shop.
  ShopLook shop_find(std::string_view item_id, std::string_view title, std::stop_token stop,
                     std::string_view code = {});
  PublishRow list_row(const std::string& record) const;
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

  // The worker's own, for one run: whether the goods list was seen ignoring its filters,
  // and the shop read whole then, kept current with what the run's saves put into it; or
  // why that reading could not be finished (the shop is read whole at most once a run).
  bool filters_ignored_ = false;
  ShopGoodsIndex shop_index_;
  // How long earlier saves whose answer may still come hold their items.
  mutable EarlierSaveHolds save_holds_;
  std::optional<ShopLook> shop_unread_;

  std::mutex worker_lock_;  // start and stop, one at a time
  std::jthread worker_;
  std::atomic<bool> running_{false};
};

}  // namespace tavrilo::market
