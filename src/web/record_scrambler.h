#pragma once
// The record scrambler: texts the program writes to its own files (saved passwords,
// backup and export lines, the category file) are stored as one line of upper-case hex
// digits followed by a 9-character check of the key text.
//
//   line = hex(byte XOR kScrambleMask for every byte) + check(key)
//   check(key) = characters 3 to 11 of md5_hex(key), upper-cased
//
// The check depends on the key text alone: it tells whether a line was written under the
// same key, nothing more.

#include "platform/seller_port.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrilo::web {

// The byte every plain byte is XORed with, in both directions and for every key.
inline constexpr unsigned char kScrambleMask = 0x5A;
// Length of the key check at the end of a scrambled line.
inline constexpr std::size_t kScrambleCheckLength = 9;

// CryptoAPI algorithm identifiers that crypto_hash_hex understands.
inline constexpr unsigned kCalgMd5 = 0x8003;
inline constexpr unsigned kCalgSha1 = 0x8004;

// Plain text (GBK bytes, taken as they are) → scrambled line of 2 × N + 9 characters.
// Should the digest be refused, the line is the body alone (and deciphers to nothing).
std::string encipher_text(std::string_view plain, std::string_view key);

// The same line appended to `out`, for writers that gather many lines in one buffer.
void encipher_text_append(std::string& out, std::string_view plain, std::string_view key);

// Scrambled line → plain text; the empty text when the check is not the key's (wrong
// key, a line cut off or shorter than the check) or the body is damaged (a character
// that is not a hex digit, an odd number of digits). The body may be in either case; the
// check must match exactly. The text ends at a zero byte, should one appear. `seller` is
// pumped as in hex_text_to_bytes.
std::string decipher_text(std::string_view scrambled, std::string_view key,
                          platform::SellerPort& seller = platform::quiet_port());

// The check every line scrambled under `key` ends in (kScrambleCheckLength characters);
// empty should the digest be refused.
std::string scramble_check(std::string_view key);

// Two upper-case hex digits for every byte, no separators.
std::string hex_from_bytes(std::string_view bytes);

// One byte for every pair of hex digits (either case) from the first character; a last
// single digit makes a byte of its own. The empty text when any character is not a hex
// digit. Pumps `seller` every few thousand bytes, so that a long line deciphered on the
// GUI thread keeps the windows alive.
std::string hex_text_to_bytes(std::string_view text, platform::SellerPort& seller = platform::quiet_port());

// The value of a short hex text (up to 8 digits, either case; the empty text is 0), or
// -1 when a character is not a hex digit or the text is longer.
std::int64_t hex_digits_value(std::string_view text);

// The 32-character lower-case hex MD5 digest; empty only if the crypto library refuses.
std::string md5_hex(std::string_view bytes);

// The digest of `bytes` under a CryptoAPI algorithm identifier (kCalgMd5, kCalgSha1) in
// upper-case hex. `digest_length` is the room the caller gives the digest: smaller than
// the algorithm's digest, or an unknown algorithm, gives the empty text.
std::string crypto_hash_hex(std::string_view bytes, unsigned algorithm_id, int digest_length);

}  // namespace tavrilo::web
