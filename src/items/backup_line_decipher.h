#pragma once
// One line of a backup file deciphered under the backup key and its fields counted in a
// single pass over its bytes, 64 at a time where the processor has the registers, into a
// text the caller keeps (a record taken moves on into the list, a line only counted leaves
// its buffer for the next).

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/seller_port.h"

namespace tavrilo::items {

// `plain` becomes what web::decipher_text(line, kBackupKey, seller) gives (the empty text
// for a line of another key or a damaged one); gives record_field_count(plain). Its
// buffer is used again when it has room. `seller` is pumped as decipher_text pumps it.
std::size_t backup_line_decipher(std::string_view line, std::string& plain,
                                 platform::SellerPort& seller = platform::quiet_port());

// The ways backup_line_decipher can go, by the processor's registers: 64 bytes at a time
// with AVX-512 byte permutes, 64 at a time in 32-byte halves with AVX2, or deciphering
// and then counting.
enum class DecipherPath { avx512, avx2, separate };

// The widest way this processor offers (the one backup_line_decipher takes).
DecipherPath widest_decipher_path();

// backup_line_decipher by the given way, which the processor must offer (for the tests,
// which compare the ways).
std::size_t backup_line_decipher(std::string_view line, std::string& plain, platform::SellerPort& seller,
                                 DecipherPath path);

}  // namespace tavrilo::items
