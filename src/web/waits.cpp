#include "web/waits.h"

#include "platform/ui_hooks.h"

#include <chrono>

namespace tavrilo::web {

void delay_microseconds(std::int32_t microseconds) {
  // A zero or negative pause is due at once; the hook is not even asked, so a caller
  // computing a remaining time never blocks on a negative value.
  if (microseconds <= 0) return;
  platform::ui_hooks().wait(std::chrono::microseconds(microseconds));
}

}  // namespace tavrilo::web
