#pragma once
// The publishing options as Config.ini [shezhi] holds them and as publishing reads them.
// They are read afresh for every item, so an option changed during a run takes effect
// with the next item.

#include "market/market_config.h"

#include <chrono>
#include <string_view>

namespace tavrilo::market {

// Config.ini [shezhi] keys.
inline constexpr std::string_view kKeyPublishInterval = "banjiajiange";
inline constexpr std::string_view kKeyRemoveWhiteEdge = "去白边";
inline constexpr std::string_view kKeyAntiMerge = "防止合并同款";
inline constexpr std::string_view kKeyListAfterPublishing = "自动上架";
inline constexpr std::string_view kKeyDiscountAfterPublishing = "自动打折";
inline constexpr std::string_view kKeyDoneMessage = "发布后提示";
inline constexpr std::string_view kKeyRepublishFailed = "发布失败后自动重发";
// The collection window's setting that paces picture uploads.
inline constexpr std::string_view kKeyPictureUploadInterval = "图片上传间隔";
// How long, in seconds, the goods list may take to show a listing after its save was
// answered (its search index lags behind the saves).
inline constexpr std::string_view kKeyListingLag = "新商品显示延迟";

// The least pause between two published items.
inline constexpr int kLeastPublishInterval = 60;

struct PublishOptions {
  int publish_interval_seconds = kLeastPublishInterval;
  bool remove_white_edge = false;  // stored for the window; no publishing step reads it
  bool publish_anti_merge = false;
  // publish_options, in their order:
  bool list_after_publishing = false;
  bool discount_after_publishing = false;  // only while a discount activity is chosen
  bool done_message = false;
  bool republish_failed = false;
};

// publish_settings_load: every key read as a whole number, a missing key as 0; the
// interval is the stored number when it is 60 or more, else 60; a box is on when its key
// holds 1, the discount box only while a discount activity is chosen. Nothing is written.
PublishOptions publish_settings_load(const MarketConfig& config, bool discount_activity_chosen);

// The pause after each picture upload, in seconds: the stored number when above 0, else 1.
int picture_upload_interval(const MarketConfig& config);

// How long a listing no reading has shown yet may be missing from the goods list after its
// save: the stored number of seconds when above 0, at most a day (a hold must end), else
// half an hour (lists were seen to show a new listing 20 seconds to several minutes after
// its save).
inline constexpr std::chrono::seconds kListingLagDefault{1800};
inline constexpr std::chrono::seconds kListingLagMost{86400};
std::chrono::seconds listing_lag(const MarketConfig& config);
// The same from the number the key holds (a missing key, or one not a number, holds 0).
std::chrono::seconds listing_lag_in_force(int stored_seconds);

}  // namespace tavrilo::market
