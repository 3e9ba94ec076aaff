#pragma once
// The fixed texts of publishing: what the rows of the publishing list and the main list
// say of an item (held, found in the shop, stopped, busy), the lines of the publishing log
// and the start button's captions. One place, as the other windows' texts are, so that a
// changed word is changed once.

#include <string_view>

namespace tavrilo::market {

inline constexpr std::string_view kPublishWaiting = "等待发布";
// The row of an item the shop is found to hold: it is done, as a success is, and names the
// shop's item after "，商品ID：". An edited item keeps its old listing until the seller
// removes it; one whose anti-merge steps never ended stands in the placeholder category.
inline constexpr std::string_view kPublishInShop = "店铺中已有此商品，不重复发布";
inline constexpr std::string_view kPublishInShopEdited = "店铺中有修改前的商品，删除后才重发";
inline constexpr std::string_view kPublishInShopUnfinished = "店铺中已有此商品，防止合并同款未完成";
// The shop holds the listing a save of another record of the item made from this folder
// (the item collected again and sent from another row, in an earlier run or by another copy
// of the program on the folder, or moved again): the item is done, as a success is, and the
// row names the listing. A new title would list it twice.
inline constexpr std::string_view kPublishSentFromFolder =
    "此商品已从本程序文件夹发送过（另一行、之前的运行或另一个本程序），不重复发布";
// The shop holds a listing of the item's title that the record knows nothing of (the shop
// counts two listings of one title as duplicates): it may be another item's, which no row
// may tell the seller to delete, or the item itself published where no record was kept,
// which a new title would list twice. The row names the listings, asks the seller to look,
// and gives the new title only for a listing that is not the item.
inline constexpr std::string_view kPublishSameTitleLead = "店铺中已有同标题的商品（ID：";
inline constexpr std::string_view kPublishSameTitleTail = "），请到店铺确认；不是此商品时，修改标题后再发布";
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
// The same for a listing of the title that a save of another item made, which the record
// knows by its id and no reading has shown yet (the goods list shows a new listing a while
// after its save): the row is held as for a shown one (after kPublishSameTitleOtherLead and
// the listings), for as long as such a listing holds its own item, and names the moment
// from which a press sends the item where the shop still lacks them.
inline constexpr std::string_view kPublishSameTitleLagMiddle = "，刚发布，还未在店铺的商品列表中出现），修改标题后再发布，或";
inline constexpr std::string_view kPublishSameTitleLagTail = " 后再次发布时，店铺中仍没有它就发布";
// The same for such a listing a reading showed before and the lists lack now (moved to the
// other list, which shows it only a while later, or taken away).
inline constexpr std::string_view kPublishSameTitleVanishedMiddle =
    "，此前出现过，现在不在店铺的商品列表中），修改标题后再发布，或";
// A row marked published that the record knows nothing of, nor any listing of its source
// (a file deleted, an older backup): a look by its title alone cannot tell that the shop
// lacks it, since an edit may have retitled it after it was published. The seller checks;
// an edit in the editor then makes the item known, and the next press publishes it where
// the shop lacks it.
inline constexpr std::string_view kPublishMarkedUnknown =
    "此商品标记为已发布，但发布记录中没有它，请到店铺确认是否已有此商品；店铺中没有时，在编辑器中保存此商品后再发布";
// The shop's goods could not be read whole and showed no listing of the item: it is not
// sent on a doubt. The row says what ends the wait (the goods read whole, or the listing
// shown); which list and page, and why, follow.
inline constexpr std::string_view kPublishShopUnread = "未能完整读取店铺商品，暂不发布；店铺商品能完整读取或列表中出现此商品后再发布";
// The same where the goods list shows fewer listings than it counts on every reading (a
// listing under review is counted and not shown): what it lacks cannot be told until it
// shows as many as it counts, or shows the item.
inline constexpr std::string_view kPublishShopCountsMore =
    "店铺商品列表显示的商品少于其件数（可能有审核中的商品），暂不发布；列表显示的商品与件数相同或出现此商品后再发布";
// The goods list gave back listings its filters cannot have chosen: the run reads the
// whole shop once instead.
inline constexpr std::string_view kPublishShopFilterIgnored = "店铺商品列表未按条件筛选，读取整个店铺的商品，请等待...";
inline constexpr std::string_view kPublishShopReadLead = "店铺商品已读取，共";
inline constexpr std::string_view kPublishShopReadTail = "件";
// The shop lacks the item's earlier listing (never shown, and its lag has passed; or known
// by its title alone): the item is sent again.
inline constexpr std::string_view kPublishShopLacksItem = "店铺中没有此前发布的这件商品，重新发布";
// A listing of the item that a reading showed before is missing from a whole reading past
// its wait (kPublishListingVanishedLead): the seller took it away. The item is sent again;
// the log names the listings.
inline constexpr std::string_view kPublishListingGoneLead = "店铺中已没有此前出现过的商品（ID：";
inline constexpr std::string_view kPublishListingGoneTail = "），应已被删除，重新发布";
// A listing of the item the shop items window deleted (the back-end answered success): it is
// gone, and the item is sent again at once; the log names the listings.
inline constexpr std::string_view kPublishListingRemovedLead = "在管理商品中删除的商品（ID：";
inline constexpr std::string_view kPublishListingRemovedTail = "）已不在店铺中，重新发布";
// A listing of the item a reading showed before that a whole look lacks: moved to the other
// list, which shows it only a while after the move, or taken away. The row waits, naming the
// listings and the moment the wait ends (the listing-lag setting after the first look that
// missed them), and that a press from then on sends the item where the shop still lacks it
// (then after kPublishListingLagTail).
inline constexpr std::string_view kPublishListingVanishedLead = "此前出现过的商品（ID：";
inline constexpr std::string_view kPublishListingVanishedMiddle =
    "）现在不在店铺的商品列表中（上架、下架后列表要过一会儿才显示），暂不发布；";
// The same for a listing the shop items window moved (下架, 上架): it is looked for in the
// list it went to, named after the middle, for the listing lag after the move.
inline constexpr std::string_view kPublishListingUnlistedLead = "在管理商品中下架的商品（ID：";
inline constexpr std::string_view kPublishListingListedLead = "在管理商品中上架的商品（ID：";
inline constexpr std::string_view kPublishListingMovedMiddle = "）还未在";
inline constexpr std::string_view kPublishListingMovedWait = "中出现，暂不发布；";
// A reading of the whole shop lacked an item known there: it is confirmed by a second
// reading before the item is sent again.
inline constexpr std::string_view kPublishShopReadAgain = "店铺中没有此前发布的商品，再次读取整个店铺的商品以确认，请等待...";
// A listing of the item (its own save's or another record's of it, by its id) that no
// reading of the goods list has shown yet is not in the list: the list may show a new
// listing only a while after its save. The row waits, naming the listings and the moment
// the wait ends (the save's time-out and the listing-lag setting after the save left), and
// that a press from then on sends the item where the shop still lacks it.
inline constexpr std::string_view kPublishListingLagLead = "刚发布的商品（ID：";
inline constexpr std::string_view kPublishListingLagMiddle = "）还未在店铺的商品列表中出现过，暂不发布；";
inline constexpr std::string_view kPublishListingLagTail = " 后再次发布时，店铺中仍没有它就重新发布";
// The same where the login's answer named no shop and the listings were made in a shop the
// record names: the shop of the login cannot be told from that one, whose listings count
// here as well, and its lists may never show them. The row names that shop and the
// listings, and what ends the wait: its end, or a login whose answer names the shop.
inline constexpr std::string_view kPublishShopUntoldLead = "登录应答中没有店铺ID，不能确定当前店铺是否就是发布过此商品的店铺（店铺ID：";
inline constexpr std::string_view kPublishShopUntoldItems = "，商品ID：";
inline constexpr std::string_view kPublishShopUntoldMiddle = "），当前店铺的商品列表中没有它，暂不发布；";
inline constexpr std::string_view kPublishShopUntoldTail = " 后再次发布时仍没有它就发布；重新登录、能确定店铺后再发布则不必等待";
// A save of the item went out a moment ago (this run's, a killed run's or another copy's)
// and its answer may still come: the shop not holding the item yet says nothing. The row
// waits, naming the time after which a look that finds nothing sends the item.
inline constexpr std::string_view kPublishEarlierSaveLead = "此前的保存可能仍会到达店铺，暂不发布；";
inline constexpr std::string_view kPublishEarlierSaveTail = " 后再次发布时重新到店铺查看";
// The same for a save of the item's title by another record of it (the item collected
// apart: another copy's, or another row's), named between the two.
inline constexpr std::string_view kPublishTitleSaveLead = "同一标题的另一次保存（";
inline constexpr std::string_view kPublishTitleSaveMiddle = "）可能仍会到达店铺，暂不发布；";
// Before the time, while a save that holds the row has not left (its pictures are going):
// the wait ends then at the earliest, and later when the save leaves meanwhile (its own
// time-out runs from the moment it leaves).
inline constexpr std::string_view kPublishSaveNotLeftLead = "保存尚未发出，最早 ";
// The log line of a row the run holds, which names it: "第2个商品：" and its whole status.
inline constexpr std::string_view kPublishHeldRowLead = "第";
inline constexpr std::string_view kPublishHeldRowTail = "个商品：";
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

}  // namespace tavrilo::market
