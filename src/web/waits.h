#pragma once
// Fixed pauses of handlers and workers. The pause goes through the seller's wait, so on the
// GUI thread the windows keep processing their events and on a worker it only sleeps.

#include "platform/seller_port.h"

#include <cstdint>

namespace tavrilo::web {

// Pauses the calling thread for `microseconds` (1000000 for one second) while its window
// events keep being processed through `seller`. Zero or less returns at once.
void delay_microseconds(platform::SellerPort& seller, std::int32_t microseconds);

}  // namespace tavrilo::web
