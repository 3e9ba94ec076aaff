#pragma once
// What publishing records after each item: the status text of the row (PublishResult),
// the main list's status cell, the optional discount, and the published mark (field 1 set
// to "1") of the record in the store it came from.

#include "items/item_store.h"
#include "market/item_publish.h"
#include "market/publish_context.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavrilo::market {

inline constexpr std::string_view kPublishForbiddenWords = "存在违禁词";
inline constexpr std::string_view kPublishSubmitFailed = "商品信息提交失败";

// The failure status of a save answer: "存在违禁词" when the answer says so; else every
// string value of the answer, each followed by CR LF, and after "商品信息提交失败" the first
// entry of the answer's result array.
std::string publish_reply_error_text(std::string_view answer);

// Which rows an item belongs to.
struct PublishResultTarget {
  std::size_t row = 0;                  // publishing list row, from 0
  bool move_mode = false;               // the record came from move_queue row `row`
  std::optional<std::size_t> main_row;  // else: the main-list row it came from
};

struct PublishResult {
  bool success = false;
  std::string status;  // written into the publishing row
};

// publish_result_handle: reloads the options, judges the outcome, adds a published item to
// the chosen discount activity when that option is on, writes the row and main-list
// statuses and marks the record as published in its store. The record is marked only
// while its row still holds the record that was published.
PublishResult publish_result_handle(PublishServices& services, items::ItemStore& store, const PublishOutcome& outcome,
                                    const PublishResultTarget& target, std::string_view record);

}  // namespace tavrilo::market
