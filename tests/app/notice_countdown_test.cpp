/*
 * Tests the notice window's timing and text. notice_min_seconds turns the item text into a reading
 * time in seconds. NoticeCountdown measures the remaining time on a ManualClock, and tick, caption
 * and close_refusal follow it. The item "1" means 30 seconds, other positive numbers count as
 * given, and anything else means 0, which closes at once. notice_text_for_display turns line
 * markers into "\r\n".
 */
#include "app/notice_countdown.h"

#include "support/gbk.h"

#include <gtest/gtest.h>

namespace tavrilo::app {
namespace {

using namespace std::chrono_literals;

TEST(NoticeCountdown, ReadingTimeFromItem17) {
  const std::pair<const char*, int> cases[] = {{"1", 30}, {"0", 0}, {"-5", 0}, {"abc", 0}, {"", 0}, {"45", 45}, {"2", 2}};
  for (const auto& [item, seconds] : cases) EXPECT_EQ(notice_min_seconds(item), seconds) << item;
}

TEST(NoticeCountdown, ThirtySecondsCannotBeCutShort) {
  platform::ManualClock clock;
  NoticeCountdown countdown("1", clock);
  ASSERT_TRUE(countdown.timed());
  EXPECT_EQ(test::readable(*countdown.close_refusal()), test::readable("请仔细看通知，很重要！30秒后可关闭"));

  // 10 of 30 seconds passed, so 20 remain in both the caption and the refusal.
  clock.advance(10s);
  EXPECT_TRUE(countdown.tick());
  EXPECT_EQ(test::readable(countdown.caption()), test::readable("通知 - 20秒后可关闭"));
  EXPECT_EQ(test::readable(*countdown.close_refusal()), test::readable("请仔细看通知，很重要！20秒后可关闭"));

  // A timer that ticked late still counts the seconds that really passed.
  clock.advance(19500ms);
  EXPECT_TRUE(countdown.tick());
  EXPECT_EQ(countdown.remaining_seconds(), 1);
  clock.advance(500ms);
  EXPECT_FALSE(countdown.tick());
  EXPECT_EQ(test::readable(countdown.caption()), test::readable("通知"));
  EXPECT_FALSE(countdown.close_refusal());
}

TEST(NoticeCountdown, NoReadingTimeClosesAtOnce) {
  platform::ManualClock clock;
  for (const char* item : {"0", "x"}) {
    NoticeCountdown countdown(item, clock);
    EXPECT_FALSE(countdown.timed());
    EXPECT_EQ(test::readable(countdown.caption()), test::readable("通知"));
    EXPECT_FALSE(countdown.close_refusal());
  }
}

TEST(NoticeCountdown, LineMarkersBecomeLineBreaks) {
  // Each "/换行" marker becomes "\r\n", including the one at the end of the text.
  EXPECT_EQ(test::readable(notice_text_for_display("第一行/换行第二行/换行")),
            test::readable("第一行\r\n第二行\r\n"));
}

}  // namespace
}  // namespace tavrilo::app
