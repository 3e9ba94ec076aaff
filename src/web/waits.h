#pragma once
// Fixed pauses of handlers and workers. The pause goes through the wait hook, so on the
// GUI thread the windows keep processing their events and on a worker it only sleeps.

#include <cstdint>

namespace tavrilo::web {

// Pauses the calling thread for `microseconds` (1000000 for one second) while its window
// events keep being processed. Zero or less returns at once.
void delay_microseconds(std::int32_t microseconds);

}  // namespace tavrilo::web
