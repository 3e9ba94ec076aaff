#include "platform/clock.h"
#include "platform/md5.h"
#include "platform/ui_hooks.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tavrilo::platform {
namespace {

TEST(Md5, GivesTheStandardDigest) {
  EXPECT_EQ(md5_hex_lower(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5_hex_lower("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Random, SameSeedSameSequence) {
  Random a(42), b(42);
  for (int i = 0; i < 100; ++i) {
    const auto x = a.between(1, 6);
    EXPECT_EQ(x, b.between(1, 6));
    EXPECT_GE(x, 1);
    EXPECT_LE(x, 6);
  }
}

TEST(ManualClock, MovesOnlyWhenTold) {
  ManualClock clock(from_local({2014, 5, 3, 9, 7, 5}));
  const auto steady = clock.steady_now();
  EXPECT_EQ(clock.local_now().second, 5);
  clock.advance(std::chrono::seconds(60));
  EXPECT_EQ(clock.local_now().minute, 8);
  EXPECT_EQ(clock.steady_now() - steady, std::chrono::seconds(60));
}

// The boot's clock moves with time, not with the wall clock the seller sets, and a reboot
// starts it again under another id.
TEST(ManualClock, TheBootsClockFollowsTimeNotTheWallClock) {
  ManualClock clock(from_local({2014, 5, 3, 9, 7, 5}));
  const BootTime start = clock.boot_now();
  EXPECT_EQ(start.boot_id, ManualClock::kFirstBootId);
  clock.shift_wall(std::chrono::hours(24));
  EXPECT_EQ(clock.local_now().day, 4);
  EXPECT_EQ(clock.boot_now().since_boot, start.since_boot);
  clock.advance(std::chrono::seconds(5));
  EXPECT_EQ(clock.boot_now().since_boot - start.since_boot, std::chrono::seconds(5));
  clock.set(from_local({2014, 5, 3, 9, 7, 5}));
  EXPECT_EQ(clock.local_now().day, 3) << "set() gives the wall time asked for";
  clock.reboot("fedcba9876543210fedcba9876543210");
  EXPECT_EQ(clock.boot_now().boot_id, "fedcba9876543210fedcba9876543210");
  EXPECT_EQ(clock.boot_now().since_boot, std::chrono::milliseconds(0));
}

// The system's boot clock: this boot's id as the writer keeps it, and a time that never
// goes back.
TEST(SystemClock, TheBootsClockNamesThisBootAndNeverGoesBack) {
  const BootTime first = system_clock().boot_now();
  ASSERT_EQ(first.boot_id.size(), 32u) << "Linux gives every boot an id";
  EXPECT_EQ(first.boot_id.find_first_not_of("0123456789abcdef"), std::string::npos);
  const BootTime second = system_clock().boot_now();
  EXPECT_EQ(second.boot_id, first.boot_id);
  EXPECT_GE(second.since_boot, first.since_boot);
  EXPECT_GT(first.since_boot.count(), 0);
}

// The boot's clock counts milliseconds: the time since the boot as the system says it
// (/proc/uptime, in seconds). A hold measured by it in another unit would last a thousandth
// of its span, or a thousand times it.
TEST(SystemClock, TheBootsClockCountsTheMillisecondsSinceTheBoot) {
  double uptime = 0;
  std::ifstream("/proc/uptime") >> uptime;
  ASSERT_GT(uptime, 0) << "Linux tells the time since the boot";
  const double since_boot = static_cast<double>(system_clock().boot_now().since_boot.count()) / 1000.0;
  EXPECT_NEAR(since_boot, uptime, 2.0);
}

TEST(UiHooks, ScriptedMessageBoxesAnswerAndRecord) {
  UiHooks hooks;
  ScriptedMessageBoxes boxes;
  boxes.answer_next(kIdNo);
  hooks.set_message_box(std::ref(boxes));
  EXPECT_EQ(hooks.message_box({"问题", "提示", 4148}), kIdNo);
  EXPECT_EQ(hooks.message_box({"完成", "提示", 64}), kIdOk);
  ASSERT_EQ(boxes.count(), 2u);
  EXPECT_EQ(boxes.asked()[0].style, 4148);
  EXPECT_EQ(boxes.asked()[1].text, "完成");

  int pumped = 0;
  hooks.set_pump([&] { ++pumped; });
  hooks.pump();
  hooks.reset();
  hooks.pump();
  EXPECT_EQ(pumped, 1);
  EXPECT_FALSE(hooks.open_address("http://127.0.0.1/"));
}

}  // namespace
}  // namespace tavrilo::platform
