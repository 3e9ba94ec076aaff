// How long an earlier save without an answer holds its item: its time-out and margin from
// the moment the save left, by the longer of the two clocks' holds within one boot (a wall
// clock set forward, or a column damaged, shortens neither), by the wall clock from another
// boot, and from the first look for a moment that cannot be trusted; never for ever.

#include "market/earlier_save_hold.h"

#include "items/publish_record_lines.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace tavrilo::market {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

std::int64_t unix_ms(std::chrono::system_clock::time_point when) {
  return std::chrono::duration_cast<milliseconds>(when.time_since_epoch()).count();
}

TEST(EarlierSaveHold, TheHoldEndsItsSpanAfterTheSaveLeftOrAfterTheFirstLookWhenItsMomentCannotBeTrusted) {
  constexpr milliseconds kSpan = 90s;  // a time-out of 60 s and a margin of 30 s
  using Change = std::function<void(items::PublishMemory&, platform::ManualClock&)>;
  struct Case {
    const char* what;
    Change between;        // what happened between the save and the look
    milliseconds held_for;  // from the look; 0: not held
  };
  const Case cases[] = {
      {"a look 10 s after", [](auto&, auto& clock) { clock.advance(10s); }, 80s},
      {"the wall clock set 5 minutes forward in the same boot",
       [](auto&, auto& clock) {
         clock.advance(10s);
         clock.shift_wall(5min);
       },
       80s},
      {"the wall clock set a day forward in the same boot",
       [](auto&, auto& clock) {
         clock.advance(10s);
         clock.shift_wall(24h);
       },
       80s},
      // Its wall column ahead of the clock now tells nothing, and the boot's alone is not
      // believed: a span from the look.
      {"the wall clock set a day back in the same boot",
       [](auto&, auto& clock) {
         clock.advance(10s);
         clock.shift_wall(-24h);
       },
       kSpan},
      // The wall column ahead at the look, and caught up by the clock later: held a span
      // from the look, not a span from when the wall clock reached it.
      {"the wall clock set 30 seconds back in the same boot",
       [](auto&, auto& clock) {
         clock.advance(10s);
         clock.shift_wall(-30s);
       },
       kSpan},
      // The wall clock says 5 s ago, the boot's 10 s: the longer hold.
      {"the wall clock set 5 seconds back in the same boot",
       [](auto&, auto& clock) {
         clock.advance(10s);
         clock.shift_wall(-5s);
       },
       85s},
      {"after a reboot the wall clock tells",
       [](auto&, auto& clock) {
         clock.advance(10s);
         clock.reboot("fedcba9876543210fedcba9876543210");
       },
       80s},
      {"a save long gone", [](auto&, auto& clock) { clock.advance(91s); }, 0s},
      {"after a reboot, a save long gone by the wall clock",
       [](auto&, auto& clock) {
         clock.reboot("fedcba9876543210fedcba9876543210");
         clock.advance(91s);
       },
       0s},
      {"no moment at all",
       [](auto& entry, auto&) {
         entry.sent_at = 0;
         entry.sent_boot_id.clear();
       },
       kSpan},
      {"a wall moment a year ahead, from another boot",
       [](auto& entry, auto&) {
         entry.sent_at += std::chrono::duration_cast<milliseconds>(24h * 365).count();
         entry.sent_boot_id = "fedcba9876543210fedcba9876543210";
       },
       kSpan},
      {"the last moment the clock can hold",
       [](auto& entry, auto&) {
         entry.sent_at = items::kLatestMoment;
         entry.sent_boot_id.clear();
       },
       kSpan},
      {"a moment past what the clock can hold",
       [](auto& entry, auto&) {
         entry.sent_at = std::numeric_limits<std::int64_t>::max();
         entry.sent_boot_id.clear();
       },
       kSpan},
      {"a boot moment ahead of this boot's clock",
       [](auto& entry, auto& clock) {
         clock.advance(10s);
         entry.sent_boot_ms += std::chrono::duration_cast<milliseconds>(1h).count();
       },
       kSpan},
      // The columns disagree within one boot: the boot's column damaged says the save is
      // long gone, the wall's says 10 s ago.
      {"a boot moment of zero beside a wall time of just now",
       [](auto& entry, auto& clock) {
         clock.advance(10s);
         entry.sent_boot_ms = 0;
       },
       80s},
      {"a boot moment an hour early beside a wall time of just now",
       [](auto& entry, auto& clock) {
         clock.advance(10s);
         entry.sent_boot_ms -= std::chrono::duration_cast<milliseconds>(1h).count();
       },
       80s},
      {"a wall moment an hour early beside a boot time of just now",
       [](auto& entry, auto& clock) {
         clock.advance(10s);
         entry.sent_at -= std::chrono::duration_cast<milliseconds>(1h).count();
       },
       80s},
      {"a wall moment of zero within the same boot",
       [](auto& entry, auto& clock) {
         clock.advance(10s);
         entry.sent_at = 0;
       },
       kSpan},
      // A boot kept with the save but not readable now may be this boot, with the wall
      // clock set since: the wall clock alone is not believed.
      {"the boot id not readable after a restart, the wall clock set forward",
       [](auto&, auto& clock) {
         clock.advance(10s);
         clock.reboot("");
         clock.shift_wall(24h);
       },
       kSpan},
      {"the boot id not readable after a restart",
       [](auto&, auto& clock) {
         clock.advance(10s);
         clock.reboot("");
       },
       kSpan},
      {"no boot kept, nor readable now: the wall clock tells",
       [](auto& entry, auto& clock) {
         entry.sent_boot_id.clear();
         clock.advance(10s);
         clock.reboot("");
       },
       80s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::ManualClock clock;
    clock.set(platform::from_local({2026, 6, 1, 10, 0, 0}));
    items::PublishMemory entry;
    entry.state = items::PublishMemory::State::unsettled;
    entry.title = "连衣裙";
    entry.sent_at = unix_ms(clock.now());
    const platform::BootTime boot = clock.boot_now();
    entry.sent_boot_id = boot.boot_id;
    entry.sent_boot_ms = boot.since_boot.count();
    c.between(entry, clock);

    // The first look is now (the record keeps it for the hold); asked only where the
    // save's columns cannot show the wait ended.
    const auto look = clock.now();
    const auto first = clock.steady_now();
    bool asked = false;
    const auto until = [&] {
      return earlier_save_until(entry, kSpan, clock, [&] {
        asked = true;
        return std::chrono::duration_cast<milliseconds>(clock.steady_now() - first);
      });
    };
    const auto at_look = until();
    if (c.held_for == 0s) {
      EXPECT_FALSE(at_look.has_value());
      EXPECT_FALSE(asked) << "a save gone by its own columns keeps no look";
      continue;
    }
    ASSERT_TRUE(at_look.has_value());
    EXPECT_EQ(*at_look, look + c.held_for);
    clock.advance(c.held_for - 1ms);
    EXPECT_TRUE(until().has_value()) << "a millisecond before its end";
    clock.advance(1ms);
    EXPECT_FALSE(until().has_value()) << "never for ever";
  }
}

TEST(EarlierSaveHold, AMomentShowsItsDateWhenItIsNotToday) {
  platform::ManualClock clock;
  clock.set(platform::from_local({2026, 6, 1, 23, 59, 0}));
  EXPECT_EQ(publish_moment_text(clock.now() + 30s, clock), "23:59:30");
  EXPECT_EQ(publish_moment_text(clock.now() + 90s, clock), "2026-06-02 00:00:30");
  // An end within a second is named by the second after it, never the one before.
  EXPECT_EQ(publish_hold_end_text(clock.now() + 30s + 1ms, clock), "23:59:31");
  EXPECT_EQ(publish_hold_end_text(clock.now() + 30s, clock), "23:59:30");
  EXPECT_FALSE(publish_moment_of(0).has_value());
  EXPECT_FALSE(publish_moment_of(items::kLatestMoment + 1).has_value());
  EXPECT_EQ(publish_moment_of(unix_ms(clock.now())), clock.now());
}

}  // namespace
}  // namespace tavrilo::market
