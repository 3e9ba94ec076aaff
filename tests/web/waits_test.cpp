#include "web/waits.h"

#include "platform/ui_hooks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace tavrilo::web {
namespace {

class DelayMicroseconds : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ui_hooks().set_wait([this](std::chrono::microseconds d) { waits_.push_back(d); });
  }
  void TearDown() override { platform::ui_hooks().reset(); }
  std::vector<std::chrono::microseconds> waits_;
};

TEST_F(DelayMicroseconds, WaitsThroughTheHookForTheGivenTime) {
  delay_microseconds(1000000);
  delay_microseconds(1);
  delay_microseconds(INT32_MAX);
  const std::vector<std::chrono::microseconds> expected = {
      std::chrono::seconds(1), std::chrono::microseconds(1), std::chrono::microseconds(INT32_MAX)};
  EXPECT_EQ(waits_, expected);
}

TEST_F(DelayMicroseconds, ZeroOrLessReturnsWithoutWaiting) {
  delay_microseconds(0);
  delay_microseconds(-1);
  delay_microseconds(INT32_MIN);
  EXPECT_TRUE(waits_.empty());
}

}  // namespace
}  // namespace tavrilo::web
