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
// A look earns the verdict that the shop lacks an item, which sends it: a listing saved a
// moment ago that the goods list does not show yet holds its item until a moment the row
// names; where the whole shop is read, an item known there goes again only once a second
// reading lacks it too, and a reading begun before another copy's line told of a save of
// the item shows nothing absent (the listings such lines name join it).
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
// The shop holds the listing a save of another record of the item made from this folder
// (the item collected again, by another copy of the program or in another row, or moved
// again): the item is done, as a success is. A new title would list it twice.
inline constexpr std::string_view kPublishSentFromFolder = "同一文件夹中运行的本程序已发送过此商品，不重复发布";
// The shop holds a listing of the item's title, this item's or another's (the shop counts
// two listings of one title as duplicates): the row names the listings and how to publish
// the item all the same.
inline constexpr std::string_view kPublishSameTitleLead = "店铺中已有同标题的商品（ID：";
inline constexpr std::string_view kPublishSameTitleTail = "），修改标题或删除该商品后再发布";
// The same for listings of the title the record knows as another item's: deleting them
// would remove that item, so the row asks only for another title.
inline constexpr std::string_view kPublishSameTitleOtherLead = "店铺中已有同标题的另一件商品（ID：";
inline constexpr std::string_view kPublishSameTitleOtherTail = "），修改标题后再发布";
// A listing of the title a save of this item sent without learning the item's id (a save
// that got no answer, a record marked published that nothing else is known of): it may be
// the item itself. The row names it; the seller checks it in the shop and deletes it to
// have the item published anew.
inline constexpr std::string_view kPublishMaybeOwnLead = "店铺中的商品（ID：";
inline constexpr std::string_view kPublishMaybeOwnTail = "）可能就是此前发布未确认的这件商品，请到店铺确认；要重新发布，请先删除该商品";
// A row marked published that the record knows nothing of, nor any listing of its source
// (a file deleted, an older backup): a look by its title alone cannot tell that the shop
// lacks it, since an edit may have retitled it after it was published. The seller checks;
// an edit in the editor then makes the item known, and the next press publishes it where
// the shop lacks it.
inline constexpr std::string_view kPublishMarkedUnknown =
    "此商品标记为已发布，但发布记录中没有它，请到店铺确认是否已有此商品；店铺中没有时，在编辑器中保存此商品后再发布";
// The shop's goods could not be looked in: the item is not sent on a doubt. Which list and
// page, and why, follow.
inline constexpr std::string_view kPublishShopUnread = "未能读取店铺商品，暂不发布，请稍后再试";
// The goods list gave back listings its filters cannot have chosen: the run reads the
// whole shop once instead.
inline constexpr std::string_view kPublishShopFilterIgnored = "店铺商品列表未按条件筛选，读取整个店铺的商品，请等待...";
inline constexpr std::string_view kPublishShopReadLead = "店铺商品已读取，共";
inline constexpr std::string_view kPublishShopReadTail = "件";
// A list gave fewer listings than its total in readings that agreed with each other: the
// shop counts a listing it does not show, and what it shows is believed. The lists and
// counts follow.
inline constexpr std::string_view kPublishShopTotalDiffers = "店铺商品数与列表所说的不符，按读到的为准";
inline constexpr std::string_view kPublishShopLacksItem = "店铺中没有此前发布的这件商品，重新发布";
// A reading of the whole shop lacked an item known there: it is confirmed by a second
// reading before the item is sent again.
inline constexpr std::string_view kPublishShopReadAgain = "店铺中没有此前发布的商品，再次读取整个店铺的商品以确认，请等待...";
// The listing the item's save made a moment ago, by its id, is not in the goods list yet:
// the list may show a new listing only a while after its save was answered. The row
// waits, naming the listing and the time from which a look that lacks it sends the item.
inline constexpr std::string_view kPublishListingLagLead = "刚发布的商品（ID：";
inline constexpr std::string_view kPublishListingLagMiddle = "）可能还未出现在店铺的商品列表中，暂不发布；";
// A save of the item went out a moment ago (this run's, a killed run's or another copy's)
// and its answer may still come: the shop not holding the item yet says nothing. The row
// waits, naming the time after which a look that finds nothing sends the item.
inline constexpr std::string_view kPublishEarlierSaveLead = "此前的保存可能仍会到达店铺，暂不发布；";
inline constexpr std::string_view kPublishEarlierSaveTail = " 后再次发布时重新到店铺查看";
// The same for a save of the item's title by another record of it (the item collected
// apart: another copy's, or another row's), named between the two.
inline constexpr std::string_view kPublishTitleSaveLead = "同一标题的另一次保存（";
inline constexpr std::string_view kPublishTitleSaveMiddle = "）可能仍会到达店铺，暂不发布；";
// In place of the time, while a save that holds the row has not left (its pictures are
// going): the moment it leaves, and so when the wait ends, is not known yet.
inline constexpr std::string_view kPublishSaveNotLeftTail = "保存尚未发出，请稍后再次发布";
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
    // The shop's goods were looked in for the item (its id, a title, its code) and showed
    // none of it.
    bool looked = false;
  };
  ShopVerdict look_in_shop(std::size_t row, const std::string& record, std::stop_token stop);
  // A look that showed nothing of the item in the run's reading of the whole shop, made
  // again once the shop has been read anew where that reading cannot show the item absent:
  // the item was known there and only one reading lacks it (a listing that moved onto a
  // page already read is missing from the one reading that paged past it), or another
  // copy's line told the record of a save of the item after the latest reading began.
  // The look's verdict as it is where it needs no reading, or the row's earlier save holds
  // it anyway.
  ShopVerdict absence_confirmed(std::size_t row, const std::string& record, ShopVerdict look,
                                std::stop_token stop);
  // Whether another copy's line told the record of a save of the item (or of its title)
  // after the latest reading of the whole shop began.
  bool learnt_since_reading(const std::string& record) const;
  // The status of a row whose listing, known by its id, a look did not show while the save
  // that made it was answered too short a while ago for the goods list to show it (the
  // save's time-out and the listing-lag setting from when it left); nothing after that.
  std::optional<std::string> listing_lagging(const items::PublishMemory& earlier) const;
  // The listings other copies made since the run's reading of the whole shop began join it.
  void join_listings_learnt();
  // A row marked published that no entry knows (an edit whose line an earlier end could not
  // write, a record file lost): the listings that saves of other records of its source
  // made, by their ids. `known`: the record knows such listings; `held`: the status of the
  // row where the shop holds one (or could not be read).
  struct SourceVerdict {
    std::optional<std::string> held;
    bool known = false;
  };
  SourceVerdict look_by_source(const std::string& record, const std::string& shop_id, std::stop_token stop);
  // The status of a row whose item's earlier save may still make it (its "unsettled" entry
  // is younger than the save's time-out and a margin), or a save of its title by another
  // record; nothing once that time has passed. It names a time only when every save that
  // holds the row has left: the end of the longest wait, after which none of them holds it.
  std::optional<std::string> earlier_save_arriving(const std::string& record) const;
  // The listings of an item id, else of a title, else of an item code: through the goods
  // list's filters, or, once a page showed that the back-end ignores them, through the run's
  // reading of the whole shop. A look by title or code passes over the listings `passed`
  // names.
  ShopLook shop_find(std::string_view item_id, std::string_view title, std::stop_token stop,
                     std::string_view code = {}, const ShopListingPassed& passed = {});
  // A look believed though its lists gave fewer listings than their totals: said in the log.
  void tell_total_differs(const ShopLook& look);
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
  // and the shop read whole then, kept current with what the run's saves and other copies'
  // put into it; or why that reading could not be finished (the shop is read whole once a
  // run, and anew only where that reading cannot show an item absent).
  bool filters_ignored_ = false;
  ShopGoodsIndex shop_index_;
  // Where the publish record stood when the first reading began: the listings it learnt
  // from other copies since then join the index before each look in it. And where it stood
  // when the latest reading began.
  std::uint64_t learnt_mark_ = 0;
  std::uint64_t reading_mark_ = 0;
  // Why a reading anew that was to confirm an absence could not be finished: none is begun
  // again this run.
  std::optional<ShopLook> shop_again_unread_;
  // How long earlier saves whose answer may still come hold their items.
  mutable EarlierSaveHolds save_holds_;
  std::optional<ShopLook> shop_unread_;

  std::mutex worker_lock_;  // start and stop, one at a time
  std::jthread worker_;
  std::atomic<bool> running_{false};
};

}  // namespace tavrilo::market
