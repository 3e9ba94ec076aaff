#include "platform/md5.h"

#include <openssl/evp.h>

#include <memory>

namespace tavrilo::platform {
namespace {

// The digest's implementation, looked up once: a lookup for every digest costs more than
// the digest of a whole item record.
// It is kept for the life of the process: workers may digest until the very end.
const EVP_MD* md5_method() {
  static const EVP_MD* const method = EVP_MD_fetch(nullptr, "MD5", nullptr);
  return method;
}

}  // namespace

bool md5_digest(std::string_view bytes, unsigned char (&digest)[16]) {
  thread_local const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                                      &EVP_MD_CTX_free);
  const EVP_MD* method = md5_method();
  unsigned int length = 0;
  return method != nullptr && context != nullptr && EVP_DigestInit_ex(context.get(), method, nullptr) == 1 &&
         EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) == 1 &&
         EVP_DigestFinal_ex(context.get(), digest, &length) == 1 && length == 16;
}

std::string md5_hex_lower(std::string_view bytes) {
  unsigned char digest[16];
  if (!md5_digest(bytes, digest)) return std::string();
  static const char kDigits[] = "0123456789abcdef";
  std::string hex(32, '0');
  for (int i = 0; i < 16; ++i) {
    hex[2 * i] = kDigits[digest[i] >> 4];
    hex[2 * i + 1] = kDigits[digest[i] & 15];
  }
  return hex;
}

}  // namespace tavrilo::platform
