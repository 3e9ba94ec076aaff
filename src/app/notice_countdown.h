#pragma once
// The forced reading time of the notice window 窗口_通知: the window cannot be closed
// before the seconds the maker asks for have passed. Time is read from the injectable
// clock, so the countdown is exact however late the window's timer ticks.

#include "platform/clock.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tavrilo::app {

inline constexpr std::string_view kNoticeCaption = "通知";
inline constexpr std::string_view kNoticeCaptionLead = "通知 - ";
inline constexpr std::string_view kNoticeCloseLead = "请仔细看通知，很重要！";
inline constexpr std::string_view kNoticeSecondsTail = "秒后可关闭";
inline constexpr std::string_view kNoticeLineBreakMarker = "/换行";

// The reading time that remote item 17 asks for: 0 or less none, 1 means 30 s, n > 1 n s.
int notice_min_seconds(std::string_view item17);

// The notice text as shown: every "/换行" becomes CR LF.
std::string notice_text_for_display(std::string_view text);

class NoticeCountdown {
 public:
  // Starts counting now (the window was created).
  NoticeCountdown(std::string_view item17, const platform::Clock& clock);

  // True when a reading time applies: the window's timer runs at 1000 ms.
  bool timed() const { return min_seconds_ > 0; }
  int min_seconds() const { return min_seconds_; }
  // The whole seconds that passed as of the last tick.
  int elapsed_seconds() const { return elapsed_; }
  int remaining_seconds() const;

  // The timer's tick: counts the seconds that passed. True while the timer must go on.
  bool tick();
  // The window's caption: "通知 - " + remaining + "秒后可关闭" while counting, else "通知".
  std::string caption() const;
  // Asked when the seller closes the window: the message that refuses the close, or
  // nothing when it may close.
  std::optional<std::string> close_refusal() const;

 private:
  const platform::Clock& clock_;
  std::chrono::steady_clock::time_point opened_;
  int min_seconds_ = 0;
  int elapsed_ = 0;
};

}  // namespace tavrilo::app
