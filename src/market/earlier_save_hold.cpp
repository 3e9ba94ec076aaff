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

std::optional<std::chrono::system_clock::time_point> earlier_save_until(const items::PublishMemory& entry,
                                                                        milliseconds span, const platform::Clock& clock,
                                                                        const std::function<milliseconds()>& first_look) {
  const auto now = clock.now();
  const std::int64_t now_ms = std::chrono::duration_cast<milliseconds>(now.time_since_epoch()).count();
  // How long ago the save left, where its columns can say (items::publish_moment_ago: within
  // its boot the boot's clock and the wall clock, the longer hold standing; from another boot
  // the wall clock).
  std::optional<std::int64_t> elapsed;
  if (const auto ago =
          items::publish_moment_ago(entry.sent_boot_id, entry.sent_boot_ms, entry.sent_at, clock.boot_now(), now_ms)) {
    elapsed = ago->count();
  }
  // Gone by its own columns: no hold, and no look to keep.
  if (elapsed && *elapsed >= span.count()) return std::nullopt;
  // However it reads, a save is held no longer than one span from the moment a hold first
  // looked at it: as long as a save that had left before that look can need. A moment no
  // column can tell holds it for that span.
  const std::int64_t looked = first_look().count();
  const std::optional<milliseconds> left = hold_left(elapsed ? std::max(*elapsed, looked) : looked, span);
  if (!left) return std::nullopt;
  return now + *left;
}

std::string publish_hold_end_text(std::chrono::system_clock::time_point end, const platform::Clock& clock) {
  return publish_moment_text(std::chrono::ceil<std::chrono::seconds>(end), clock);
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
