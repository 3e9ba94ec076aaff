#include "web/record_scrambler.h"

#include "platform/md5.h"
#include "platform/ui_hooks.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>

namespace tavrilo::web {
namespace {

// Pumping once per byte would cost more than the conversion; every 4096 bytes keeps the
// windows responsive on the longest lines (a few hundred kilobytes) all the same.
constexpr std::size_t kPumpEveryBytes = 4096;

// Where the check starts in the 32-digit digest (its third character).
constexpr std::size_t kCheckOffset = 2;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string key_check(std::string_view key) {
  std::string digest = md5_hex(key);
  if (digest.size() < kCheckOffset + kScrambleCheckLength) return std::string();
  std::string check = digest.substr(kCheckOffset, kScrambleCheckLength);
  for (char& c : check) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return check;
}

}  // namespace

std::string encipher_text(std::string_view plain, std::string_view key) {
  std::string masked(plain);
  for (char& c : masked) c = static_cast<char>(static_cast<unsigned char>(c) ^ kScrambleMask);
  return hex_from_bytes(masked) + key_check(key);
}

std::string decipher_text(std::string_view scrambled, std::string_view key) {
  const std::string check = key_check(key);
  if (check.empty() || scrambled.size() < check.size()) return std::string();
  if (scrambled.substr(scrambled.size() - check.size()) != check) return std::string();

  const std::string_view body = scrambled.substr(0, scrambled.size() - check.size());
  // Every line this program writes has two digits a byte; an odd count means damage.
  if (body.size() % 2 != 0) return std::string();
  std::string bytes = hex_text_to_bytes(body);
  if (bytes.size() != body.size() / 2) return std::string();
  for (char& c : bytes) c = static_cast<char>(static_cast<unsigned char>(c) ^ kScrambleMask);
  const auto zero = bytes.find('\0');
  if (zero != std::string::npos) bytes.resize(zero);
  return bytes;
}

std::string hex_from_bytes(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

std::string hex_text_to_bytes(std::string_view text) {
  std::string bytes;
  bytes.reserve((text.size() + 1) / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const std::int64_t value = hex_digits_value(text.substr(i, 2));
    if (value < 0) return std::string();
    bytes += static_cast<char>(value & 0xFF);
    if (bytes.size() % kPumpEveryBytes == 0) platform::ui_hooks().pump();
  }
  return bytes;
}

std::int64_t hex_digits_value(std::string_view text) {
  // Eight digits fill the 32 bits callers keep the value in.
  if (text.size() > 8) return -1;
  std::int64_t value = 0;
  for (char c : text) {
    const int digit = hex_digit(c);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

std::string md5_hex(std::string_view bytes) { return platform::md5_hex_lower(bytes); }

std::string crypto_hash_hex(std::string_view bytes, unsigned algorithm_id, int digest_length) {
  const EVP_MD* algorithm = nullptr;
  switch (algorithm_id) {
    case kCalgMd5: algorithm = EVP_md5(); break;
    case kCalgSha1: algorithm = EVP_sha1(); break;
    default: return std::string();
  }
  // The digest must fit the room the caller gave it, as the platform service demands.
  if (algorithm == nullptr || digest_length < EVP_MD_size(algorithm)) return std::string();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, algorithm, nullptr) != 1) {
    return std::string();
  }
  return hex_from_bytes(std::string_view(reinterpret_cast<const char*>(digest), length));
}

}  // namespace tavrilo::web
