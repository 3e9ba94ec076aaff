/*
 * Checks the date-and-time formatter on one fixed moment: four formats crossed with six parts, the
 * long form that drops trailing zero units, a fixed message for selectors outside the table, and
 * the clock that is read when no moment is given.
 */
#include "web/time_text.h"

#include "support/gbk.h"

#include <gtest/gtest.h>

namespace tavrilo::web {
namespace {

using platform::DateTime;

// Every unit after the year has one digit, so the cases show where zero padding is added.
const DateTime kMorning{2014, 5, 3, 9, 7, 5};

// Only format 0 part 0 leaves units unpadded; every other cell pads each unit to two digits.
TEST(TimeText, EveryPartInEveryFormat) {
  struct Case {
    int format;
    int part;
    std::string expected;
  } cases[] = {
      {0, 0, "2014年5月3日9时7分5秒"},
      {0, 1, "2014年05月03日"},
      {0, 2, "05月03日"},
      {0, 3, "09时07分05秒"},
      {0, 4, "09时07分"},
      {0, 5, "07分05秒"},
      {1, 0, "2014-05-03 09:07:05"},
      {1, 1, "2014-05-03"},
      {1, 2, "05-03"},
      {1, 3, "09:07:05"},
      {1, 4, "09:07"},
      {1, 5, "07:05"},
      {2, 0, "2014/05/03 09/07/05"},
      {2, 1, "2014/05/03"},
      {2, 2, "05/03"},
      {2, 3, "09/07/05"},
      {2, 4, "09/07"},
      {2, 5, "07/05"},
      {3, 0, "20140503090705"},
      {3, 1, "20140503"},
      {3, 2, "0503"},
      {3, 3, "090705"},
      {3, 4, "0907"},
      {3, 5, "0705"},
  };
  for (const auto& c : cases) {
    const std::string text = 时间_到文本(kMorning, c.format, c.part);
    EXPECT_EQ(text, c.expected) << "format " << c.format << " part " << c.part << ": "
                                << test::readable(text);
  }
}

// Units are dropped from the end while they are zero, but a zero unit before a non-zero one is
// still written, as in the case with nine seconds.
TEST(TimeText, LongFormLeavesOutTrailingZeroUnits) {
  struct Case {
    DateTime when;
    std::string expected;
  } cases[] = {
      {{2014, 12, 31, 12, 30, 0}, "2014年12月31日12时30分"},
      {{2014, 12, 31, 12, 0, 0}, "2014年12月31日12时"},
      {{2014, 12, 31, 0, 0, 0}, "2014年12月31日"},
      {{2014, 12, 31, 0, 0, 9}, "2014年12月31日0时0分9秒"},
      {{2014, 12, 31, 0, 5, 0}, "2014年12月31日0时5分"},
  };
  for (const auto& c : cases) {
    const std::string text = 时间_到文本(c.when);
    EXPECT_EQ(text, c.expected) << test::readable(text);
  }
}

TEST(TimeText, SelectorsOutsideTheTableGiveTheFixedText) {
  // Each pair has a format outside 0 to 3 or a part outside 0 to 5.
  const std::pair<int, int> bad[] = {{4, 0}, {0, 6}, {-1, 0}, {0, -1}, {99, 99}};
  for (const auto& [format, part] : bad) {
    EXPECT_EQ(时间_到文本(kMorning, format, part), "时间_到文本() 命令参数填写有误")
        << format << "/" << part;
  }
}

TEST(TimeText, WithoutADateReadsTheClock) {
  // The manual clock starts at kMorning; 15 hours later 09:07:05 rolls over to 00:07:05 on the
  // next day, which format 3 shows.
  platform::ManualClock clock(platform::from_local(kMorning));
  EXPECT_EQ(时间_到文本(std::nullopt, 1, 0, clock), "2014-05-03 09:07:05");
  clock.advance(std::chrono::hours(15));
  EXPECT_EQ(时间_到文本(std::nullopt, 3, 0, clock), "20140504000705");
}

}  // namespace
}  // namespace tavrilo::web
