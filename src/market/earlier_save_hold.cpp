#include "market/earlier_save_hold.h"

#include "items/publish_record_lines.h"
#include "web/time_text.h"

namespace tavrilo::market {
namespace {

using std::chrono::milliseconds;

// What is left of `span` after `elapsed`; nothing when it has passed.
std::optional<milliseconds> hold_left(std::int64_t elapsed_ms, milliseconds span) {
  if (elapsed_ms >= span.count()) return std::nullopt;
  return milliseconds(span.count() - elapsed_ms);
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> EarlierSaveHolds::until(const items::PublishMemory& entry,
                                                                             milliseconds span,
                                                                             const platform::Clock& clock) {
  const auto now = clock.now();
  const auto wall_then = [&](std::optional<milliseconds> left) -> std::optional<std::chrono::system_clock::time_point> {
    if (!left) return std::nullopt;
    return now + *left;
  };
  const platform::BootTime boot = clock.boot_now();
  const bool boot_known = !entry.sent_boot_id.empty() && entry.sent_boot_ms >= 0;
  const bool same_boot = boot_known && !boot.boot_id.empty() && entry.sent_boot_id == boot.boot_id;
  if (same_boot && entry.sent_boot_ms <= boot.since_boot.count()) {
    // The boot's clock was never set: how long ago, whatever the wall clock says.
    return wall_then(hold_left(boot.since_boot.count() - entry.sent_boot_ms, span));
  }
  const std::int64_t now_ms = std::chrono::duration_cast<milliseconds>(now.time_since_epoch()).count();
  if (!same_boot && entry.sent_at > 0 && entry.sent_at <= items::kLatestMoment && entry.sent_at <= now_ms) {
    return wall_then(hold_left(now_ms - entry.sent_at, span));
  }
  // No moment to trust (none, ahead of the clock, ahead of the boot's clock): the save may
  // have left just before this look.
  const std::string key = entry.shop_id + '\t' + entry.sent_key + '\t' + entry.title + '\t' + entry.sent_boot_id +
                          '\t' + std::to_string(entry.sent_at) + '\t' + std::to_string(entry.sent_boot_ms);
  const auto steady = clock.steady_now();
  std::chrono::steady_clock::time_point first;
  {
    std::lock_guard guard(lock_);
    first = first_seen_.try_emplace(key, steady).first->second;
  }
  return wall_then(hold_left(std::chrono::duration_cast<milliseconds>(steady - first).count(), span));
}

std::optional<std::chrono::system_clock::time_point> publish_moment_of(std::int64_t unix_ms) {
  if (unix_ms <= 0 || unix_ms > items::kLatestMoment) return std::nullopt;
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(milliseconds(unix_ms)));
}

std::string publish_moment_text(std::chrono::system_clock::time_point when, const platform::Clock& clock) {
  const platform::DateTime local = platform::to_local(when);
  const platform::DateTime today = clock.local_now();
  const bool is_today = local.year == today.year && local.month == today.month && local.day == today.day;
  return web::时间_到文本(local, 1, is_today ? 3 : 0, clock);
}

std::string publish_save_named(const items::PublishMemory& save, const platform::Clock& clock) {
  if (!save.item_id.empty()) return "商品ID：" + save.item_id;
  if (!items::publish_save_left(save)) return std::string(kSaveNotLeftNamed);
  if (const auto sent = publish_moment_of(save.sent_at)) return publish_moment_text(*sent, clock) + " 发送";
  return "结果未知";
}

}  // namespace tavrilo::market
