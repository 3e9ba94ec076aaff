#include "web/waits.h"


#include <chrono>

namespace tavrilo::web {

void delay_microseconds(platform::SellerPort& seller, std::int32_t microseconds) {
  // A zero or negative pause is due at once; the seller is not even asked, so a caller
  // computing a remaining time never blocks on a negative value.
  if (microseconds <= 0) return;
  seller.wait(std::chrono::microseconds(microseconds));
}

}  // namespace tavrilo::web
