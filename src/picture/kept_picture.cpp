#include "picture/kept_picture.h"

#include <array>
#include <cstddef>

namespace tavrilo::picture {

// A buffer beyond this is let go after its use, so that one huge picture does not keep
// its memory for the life of the thread.
constexpr std::size_t kMostKeptBytes = std::size_t{16} << 20;

struct KeptPicture::Slot {
  DecodedPicture picture;
  bool in_use = false;
};

KeptPicture::Slot& KeptPicture::thread_slot(KeptSlot which) {
  thread_local std::array<Slot, 3> slots;
  return slots[static_cast<std::size_t>(which)];
}

KeptPicture::KeptPicture(KeptSlot which) {
  Slot& slot = thread_slot(which);
  if (slot.in_use) {
    picture_ = &own_;
    return;
  }
  slot.in_use = true;
  slot_ = &slot;
  picture_ = &slot.picture;
}

KeptPicture::~KeptPicture() {
  if (!slot_) return;
  if (slot_->picture.pixel_capacity > kMostKeptBytes) slot_->picture = DecodedPicture{};
  slot_->in_use = false;
}

}  // namespace tavrilo::picture
