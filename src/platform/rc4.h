#pragma once
// RC4, the published stream cipher, written out because OpenSSL 3 keeps it only in its
// legacy provider. The maker-service codec needs it; nothing else should.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrilo::platform {

class Rc4 {
 public:
  // Runs the key schedule over the key's bytes. RC4 reads at most 256 key bytes; an
  // empty key is taken as one zero byte, so that the schedule never divides by zero.
  explicit Rc4(std::string_view key);

  // XORs the next data.size() bytes of the key stream into `data`; enciphering and
  // deciphering are the same operation.
  void apply(unsigned char* data, std::size_t size);
  std::string apply(std::string_view data);

 private:
  std::array<std::uint8_t, 256> state_{};
  std::uint8_t i_ = 0;
  std::uint8_t j_ = 0;
};

// The text's bytes through a fresh RC4 stream under `key`.
std::string rc4_transform(std::string_view key, std::string_view data);

}  // namespace tavrilo::platform
