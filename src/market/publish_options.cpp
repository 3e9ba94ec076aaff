/*
 * Reads the publishing settings as whole numbers from the settings section and turns them into the
 * values publishing uses, with floors, caps and defaults applied; nothing is written back.
 * Publishing calls publish_settings_load again after each item, so a changed value takes effect
 * from the next item.
 */
#include "market/publish_options.h"

#include "market/market_texts.h"

#include <algorithm>

namespace tavrilo::market {

PublishOptions publish_settings_load(const MarketConfig& config, bool discount_activity_chosen) {
  auto on = [&](std::string_view key) { return config.read_int(kSectionSettings, key) == 1; };
  PublishOptions options;
  const int interval = config.read_int(kSectionSettings, kKeyPublishInterval);
  // A stored 30, or a missing key read as 0, gives 60; a stored 90 gives 90.
  options.publish_interval_seconds = interval >= kLeastPublishInterval ? interval : kLeastPublishInterval;
  options.remove_white_edge = on(kKeyRemoveWhiteEdge);
  options.publish_anti_merge = on(kKeyAntiMerge);
  options.list_after_publishing = on(kKeyListAfterPublishing);
  // The discount option counts only while a discount activity is chosen.
  options.discount_after_publishing = on(kKeyDiscountAfterPublishing) && discount_activity_chosen;
  options.done_message = on(kKeyDoneMessage);
  options.republish_failed = on(kKeyRepublishFailed);
  return options;
}

int picture_upload_interval(const MarketConfig& config) {
  const int seconds = config.read_int(kSectionSettings, kKeyPictureUploadInterval);
  return seconds > 0 ? seconds : 1;
}

std::chrono::seconds listing_lag(const MarketConfig& config) {
  return listing_lag_in_force(config.read_int(kSectionSettings, kKeyListingLag));
}

std::chrono::seconds listing_lag_in_force(int stored_seconds) {
  // A stored 0, or a negative number, gives 1800 seconds; a stored 100000 is capped at 86400.
  if (stored_seconds <= 0) return kListingLagDefault;
  return std::min(std::chrono::seconds(stored_seconds), kListingLagMost);
}

}  // namespace tavrilo::market
