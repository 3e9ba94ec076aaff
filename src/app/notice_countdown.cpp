/*
 * Derives the notice window's reading time from remote item 17 and counts it down against the
 * clock's steady time, taken when the object is built. Only tick reads the clock; caption,
 * close_refusal and remaining_seconds all report the elapsed seconds as of the last tick.
 */
#include "app/notice_countdown.h"

#include "app/remote_config.h"
#include "web/text_routines.h"

#include <algorithm>

namespace tavrilo::app {

int notice_min_seconds(std::string_view item17) {
  const int value = text_to_int(item17);
  if (value <= 0) return 0;
  // Example: "1" gives 30, "45" gives 45, and "0", "-3" or "abc" give 0, which means no reading
  // time.
  return value == 1 ? 30 : value;
}

std::string notice_text_for_display(std::string_view text) {
  return web::text_replace(text, kNoticeLineBreakMarker, "\r\n");
}

NoticeCountdown::NoticeCountdown(std::string_view item17, const platform::Clock& clock)
    : clock_(clock), opened_(clock.steady_now()), min_seconds_(notice_min_seconds(item17)) {}

int NoticeCountdown::remaining_seconds() const { return std::max(0, min_seconds_ - elapsed_); }

bool NoticeCountdown::tick() {
  const auto passed =
      std::chrono::duration_cast<std::chrono::seconds>(clock_.steady_now() - opened_).count();
  // The clamp makes a clock read earlier than opened_ count as 0 and stops elapsed_ at
  // min_seconds_, so remaining_seconds never goes below 0.
  elapsed_ = static_cast<int>(std::clamp<long long>(passed, 0, min_seconds_));
  return elapsed_ < min_seconds_;
}

std::string NoticeCountdown::caption() const {
  if (!timed() || elapsed_ >= min_seconds_) return std::string(kNoticeCaption);
  return std::string(kNoticeCaptionLead) + std::to_string(remaining_seconds()) + std::string(kNoticeSecondsTail);
}

std::optional<std::string> NoticeCountdown::close_refusal() const {
  if (!timed() || elapsed_ >= min_seconds_) return std::nullopt;
  return std::string(kNoticeCloseLead) + std::to_string(remaining_seconds()) + std::string(kNoticeSecondsTail);
}

}  // namespace tavrilo::app
