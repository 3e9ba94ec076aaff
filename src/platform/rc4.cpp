/*
 * Implements RC4. The constructor runs the key schedule once, and each apply continues the same
 * key stream, so successive calls on one object cipher consecutive stretches; rc4_transform starts
 * a fresh stream for every call.
 */
#include "platform/rc4.h"

#include <utility>

namespace tavrilo::platform {

Rc4::Rc4(std::string_view key) {
  static constexpr char kZeroKey[1] = {'\0'};
  if (key.empty()) key = std::string_view(kZeroKey, 1);
  for (std::size_t n = 0; n < state_.size(); ++n) state_[n] = static_cast<std::uint8_t>(n);
  std::uint8_t j = 0;
  for (std::size_t n = 0; n < state_.size(); ++n) {
    // Key bytes repeat cyclically: a 5-byte key feeds byte n % 5 at step n, and the uint8_t casts
    // make every sum wrap modulo 256.
    j = static_cast<std::uint8_t>(j + state_[n] + static_cast<std::uint8_t>(key[n % key.size()]));
    std::swap(state_[n], state_[j]);
  }
}

void Rc4::apply(unsigned char* data, std::size_t size) {
  for (std::size_t n = 0; n < size; ++n) {
    i_ = static_cast<std::uint8_t>(i_ + 1);
    j_ = static_cast<std::uint8_t>(j_ + state_[i_]);
    std::swap(state_[i_], state_[j_]);
    data[n] ^= state_[static_cast<std::uint8_t>(state_[i_] + state_[j_])];
  }
}

std::string Rc4::apply(std::string_view data) {
  std::string out(data);
  apply(reinterpret_cast<unsigned char*>(out.data()), out.size());
  return out;
}

std::string rc4_transform(std::string_view key, std::string_view data) {
  Rc4 cipher(key);
  return cipher.apply(data);
}

}  // namespace tavrilo::platform
