/*
 * Checks that delay_microseconds hands positive durations unchanged to the seller's wait and skips
 * zero and negative ones, using a seller that records the pauses instead of sleeping.
 */
#include "web/waits.h"

#include "platform/seller_port.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace tavrilo::web {
namespace {

// Records the pauses instead of sleeping them.
class RecordedWaits final : public platform::SellerPort {
 public:
  // Stores each duration in call order for the test to compare.
  void wait(std::chrono::microseconds duration) override { waits.push_back(duration); }
  std::vector<std::chrono::microseconds> waits;
};

TEST(DelayMicroseconds, WaitsThroughTheSellerForTheGivenTime) {
  RecordedWaits seller;
  delay_microseconds(seller, 1000000);
  delay_microseconds(seller, 1);
  // INT32_MAX is passed on as it is, not capped.
  delay_microseconds(seller, INT32_MAX);
  const std::vector<std::chrono::microseconds> expected = {
      std::chrono::seconds(1), std::chrono::microseconds(1), std::chrono::microseconds(INT32_MAX)};
  EXPECT_EQ(seller.waits, expected);
}

TEST(DelayMicroseconds, ZeroOrLessReturnsWithoutWaiting) {
  RecordedWaits seller;
  delay_microseconds(seller, 0);
  delay_microseconds(seller, -1);
  delay_microseconds(seller, INT32_MIN);
  EXPECT_TRUE(seller.waits.empty());
}

}  // namespace
}  // namespace tavrilo::web
