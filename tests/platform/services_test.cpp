#include "platform/clock.h"
#include "platform/md5.h"
#include "platform/ui_hooks.h"

#include <gtest/gtest.h>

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
