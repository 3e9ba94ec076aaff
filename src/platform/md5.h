#pragma once

#include <string>
#include <string_view>

namespace tavrilo::platform {

// The MD5 digest of the bytes as 32 lower-case hex digits; empty only if the crypto
// library refuses.
std::string md5_hex_lower(std::string_view bytes);
// The same digest as 16 bytes; false only if the crypto library refuses.
bool md5_digest(std::string_view bytes, unsigned char (&digest)[16]);

}  // namespace tavrilo::platform
