#pragma once
// Pixel buffers that stay with their thread between pictures. Fitting a run of pictures
// for upload decodes and resizes several megabytes per picture, and fresh memory is slow
// to touch, so each step reuses its thread's buffer for its kind instead. A step that
// starts while its thread's buffer is still in use (the seller's events, pumped in the
// middle of a long step, started another) gets a picture of its own.

#include "picture/picture_codec.h"

namespace tavrilo::picture {

enum class KeptSlot { source, intermediate, resized };

class KeptPicture {
 public:
  explicit KeptPicture(KeptSlot slot);
  // Gives the thread's buffer back; one beyond the kept size is let go.
  ~KeptPicture();
  KeptPicture(const KeptPicture&) = delete;
  KeptPicture& operator=(const KeptPicture&) = delete;

  DecodedPicture& get() { return *picture_; }

 private:
  struct Slot;
  static Slot& thread_slot(KeptSlot which);
  Slot* slot_ = nullptr;  // the thread's, while this use holds it
  DecodedPicture own_;
  DecodedPicture* picture_ = nullptr;
};

}  // namespace tavrilo::picture
