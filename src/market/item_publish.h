#pragma once
// Publishing one item record: its pictures are uploaded, the item JSON is built from the
// record and the publish schema of the record's own category, and the JSON is saved into
// the seller's shop. With anti-merge publishing on, the item is first saved under a
// placeholder category with placeholder properties, put on sale and taken off again after
// a wait of 30 to 60 seconds, and then saved a second time under its own category, so
// that the marketplace does not merge it with look-alike items.

#include "items/publish_record.h"
#include "market/item_save_json.h"
#include "market/publish_context.h"

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

namespace tavrilo::market {

inline constexpr std::string_view kPublishRecordBroken = "数据错误";
inline constexpr std::string_view kPublishEmptyItemWords = "未获取到商品信息，请检查商品是否存在";
inline constexpr std::string_view kPublishSavePath = "/pcnew/item/save";
inline constexpr std::string_view kPublishSaveAgent =
    "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/50.0.2661.102 Safari/537.36";
inline constexpr std::string_view kPublishRequestDataError = "请求数据出错";
inline constexpr std::string_view kPublishAntiMergeDone = "已设置防止合并同款！";
// Status texts of saves that the back-end's words alone would misreport.
inline constexpr std::string_view kPublishNoItemId = "保存后未返回商品ID，请到店铺查看商品是否已发布";
inline constexpr std::string_view kPublishStrayInPlaceholder = "防止合并同款未完成，占位分类中留有商品，商品ID：";
inline constexpr std::string_view kPublishMaybeStrayInPlaceholder =
    "保存后未返回商品ID，占位分类中可能留有未完成的商品，占位分类ID：";
inline constexpr std::string_view kPublishAntiMergeFailed = "防止合并同款设置失败：";
// A save that got no answer (time-out, empty body): the back-end may have made the item.
inline constexpr std::string_view kPublishSaveUnanswered = items::kStatusSaveUnanswered;
// A save answered by something that tells neither success nor why not: an answer that is
// no whole JSON (a proxy's error page, one cut short), or one that says both or neither
// (answer_json.h): the back-end may have made the item as well.
inline constexpr std::string_view kPublishSaveUnreadable = "保存应答无法识别，请到店铺确认是否已发布";
// The publish record could not be written: the save did not go (the reason follows).
inline constexpr std::string_view kPublishRecordUnwritable = "发布记录无法写入，暂不发布";
// Another copy of the program on the same folder wrote a save of the item after this run
// looked for it: the save is that copy's, and this run does not send it (what that copy's
// entry says, its save's time or the shop's item, goes between the two).
inline constexpr std::string_view kPublishOtherCopyLead = "同一文件夹中运行的另一个本程序已发送此商品（";
inline constexpr std::string_view kPublishOtherCopyTail = "），本次不重复发布";
// Why an unanswered save's status holds no reply: the seller stopped publishing while the
// save was on its way.
inline constexpr std::string_view kPublishStoppedReason = "已停止发布";
// Between the parts of a status that a one-line cell shows.
inline constexpr std::string_view kStatusPartSeparator = "；";

// Whether a row's status says that its save may have made the item without saying so
// (kPublishSaveUnanswered, kPublishSaveUnreadable): such a row is saved again only when
// the shop's goods show that the item is not there.
bool publish_status_unsettled(std::string_view status);

// The item field as publishing reads it: trimmed, line breaks, every "|" and every "@@@"
// removed.
std::string item_field_clean(std::string_view field);

// A text shaped like a back-end reply whose message is `words`, so that a reader of
// answers finds the words as a string value: message":"words". market_item_publish
// answers so for a record it refused.
std::string publish_reply_shaped(std::string_view words);

struct PublishOutcome {
  enum class Kind {
    sent,      // a save went out; `answer` is the last save's answer (json_unescape'd)
    refused,   // nothing was sent: `refusal` tells why
    stopped,   // a stop request ended the item; `save_sent` tells whether a save had gone
  };
  Kind kind = Kind::refused;
  std::string answer;
  // Why a refused record was not sent: the words its status shows, or empty for a record
  // too short to read (数据错误), whose status stays empty.
  std::string refusal;
  // The save succeeded and named the new item.
  bool saved = false;
  std::string item_id;
  // The status to show in place of the answer's words, when those would mislead (a save
  // that named no item, an item left in the placeholder category, a save without an
  // answer or without one that can be read: kPublishSaveUnanswered or
  // kPublishSaveUnreadable, whose item may exist, so the row is never saved again
  // blindly).
  std::string status_override;
  // Why the last request for the item failed (the transport's reason: "请求超时",
  // "HTTP 500", ...), shown after the status; empty when it did not.
  std::string request_failure;
  // A save request went out for the item. For a stopped item, status_override then says
  // what may have become of it (never "已停止发布": the shop may hold the item).
  bool save_sent = false;
};

// market_item_publish with every result at hand. `next_record`, the record published after
// this one when known, lets its first picture be fitted while this one is saved; `told_row`
// hears whom the record's writes wait for (another copy holding it), for the item's row.
PublishOutcome market_item_publish_run(PublishServices& services, std::string_view record, std::stop_token stop = {},
                                       std::string_view next_record = {},
                                       std::function<void(const std::string&)> told_row = {});

// market_item_publish: the answer text as the result handler reads it; for a refused record
// "数据错误" (too short to read) or the refusal's words reply-shaped.
std::string market_item_publish(PublishServices& services, std::string_view record, std::stop_token stop = {});

}  // namespace tavrilo::market
