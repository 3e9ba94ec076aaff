#include "web/record_scrambler.h"

#include "platform/cpu_features.h"
#include "platform/md5.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include "web/hex_digits_avx2.h"
#define TAVRILO_HEX_AVX2 1
#endif

namespace tavrilo::web {
namespace {

// Pumping once per byte would cost more than the conversion; every 4096 bytes keeps the
// windows responsive on the longest lines (a few hundred kilobytes) all the same.
constexpr std::size_t kPumpEveryBytes = 4096;

// Where the check starts in the 32-digit digest (its third character).
constexpr std::size_t kCheckOffset = 2;

// Value of every byte as a hex digit, or -1: one look-up a character instead of three
// comparisons.
struct DigitTable {
  signed char value[256];
  constexpr DigitTable() : value() {
    for (int i = 0; i < 256; ++i) value[i] = -1;
    for (int i = 0; i < 10; ++i) value['0' + i] = static_cast<signed char>(i);
    for (int i = 0; i < 6; ++i) {
      value['A' + i] = static_cast<signed char>(10 + i);
      value['a' + i] = static_cast<signed char>(10 + i);
    }
  }
};
constexpr DigitTable kDigitTable;

int hex_digit(char c) { return kDigitTable.value[static_cast<unsigned char>(c)]; }

// Both upper-case digits of every byte, looked up as one pair.
struct PairTable {
  char pair[512];
  constexpr PairTable() : pair() {
    constexpr char kDigits[] = "0123456789ABCDEF";
    for (int i = 0; i < 256; ++i) {
      pair[2 * i] = kDigits[i >> 4];
      pair[2 * i + 1] = kDigits[i & 15];
    }
  }
};
constexpr PairTable kPairTable;

std::string compute_key_check(std::string_view key) {
  std::string digest = md5_hex(key);
  if (digest.size() < kCheckOffset + kScrambleCheckLength) return std::string();
  std::string check = digest.substr(kCheckOffset, kScrambleCheckLength);
  for (char& c : check) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return check;
}

// Backups scramble a hundred thousand lines under one constant key; the digest of the key
// is worked out once for each thread and key rather than once a line.
const std::string& key_check(std::string_view key) {
  thread_local std::string last_key;
  thread_local std::string last_check;
  thread_local bool known = false;
  if (!known || last_key != key) {
    std::string check = compute_key_check(key);
    last_key.assign(key);
    last_check = std::move(check);
    known = true;
  }
  return last_check;
}

// Bytes from `pairs` pairs of hex digits, each XORed with `mask`; false when a character
// is not a hex digit (`out` then holds garbage). A backup of a hundred thousand records
// is a hundred megabytes of digits, so sixteen bytes are made at a time where the
// processor allows it.
bool decode_hex_stretch(const char* in, std::size_t pairs, char* out, unsigned char mask) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero_char = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i five = _mm_set1_epi8(5);
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i a_char = _mm_set1_epi8('a');
  const __m128i ten = _mm_set1_epi8(10);
  const __m128i low_byte = _mm_set1_epi16(0x00FF);
  const __m128i xor_mask = _mm_set1_epi8(static_cast<char>(mask));
  __m128i all_digits = _mm_set1_epi8(-1);
  // 16 digits as 8 bytes, one in the low half of each 16-bit lane.
  auto lanes = [&](__m128i chars) {
    const __m128i digit = _mm_sub_epi8(chars, zero_char);
    const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(digit, nine), digit);
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(chars, case_bit), a_char);
    const __m128i is_letter = _mm_cmpeq_epi8(_mm_min_epu8(letter, five), letter);
    all_digits = _mm_and_si128(all_digits, _mm_or_si128(is_digit, is_letter));
    const __m128i value = _mm_or_si128(_mm_and_si128(is_digit, digit),
                                       _mm_andnot_si128(is_digit, _mm_add_epi8(letter, ten)));
    // Little-endian lanes hold the high digit in their low byte.
    return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(value, low_byte), 4), _mm_srli_epi16(value, 8));
  };
  for (; i + 16 <= pairs; i += 16) {
    const __m128i first = lanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i)));
    const __m128i second = lanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i + 16)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_xor_si128(_mm_packus_epi16(first, second), xor_mask));
  }
  if (_mm_movemask_epi8(all_digits) != 0xFFFF) return false;
#endif
  for (; i < pairs; ++i) {
    const int high = hex_digit(in[2 * i]);
    const int low = hex_digit(in[2 * i + 1]);
    if ((high | low) < 0) return false;
    out[i] = static_cast<char>(((high << 4) | low) ^ mask);
  }
  return true;
}

#if defined(TAVRILO_HEX_AVX2)
// decode_hex_stretch thirty-two bytes at a time, where the processor has the wider registers.
// Tells in `zero` whether a zero byte came out.
__attribute__((target("avx2"))) bool decode_hex_stretch_avx2(const char* in, std::size_t pairs, char* out,
                                                             unsigned char mask, bool& zero) {
  const __m256i xor_mask = _mm256_set1_epi8(static_cast<char>(mask));
  __m256i bad = _mm256_setzero_si256();
  __m256i zeros = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; i + 32 <= pairs; i += 32) {
    const __m256i* digits = reinterpret_cast<const __m256i*>(in + 2 * i);
    const __m256i first = hex_digit_pairs_avx2(_mm256_loadu_si256(digits), bad);
    const __m256i second = hex_digit_pairs_avx2(_mm256_loadu_si256(digits + 1), bad);
    // The pack works within each half; the permute puts the four quarters in order.
    const __m256i bytes = _mm256_xor_si256(_mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8), xor_mask);
    zeros = _mm256_or_si256(zeros, _mm256_cmpeq_epi8(bytes, _mm256_setzero_si256()));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), bytes);
  }
  if (!_mm256_testz_si256(bad, bad)) return false;
  if (!_mm256_testz_si256(zeros, zeros)) zero = true;
  if (!decode_hex_stretch(in + 2 * i, pairs - i, out + i, mask)) return false;
  if (std::memchr(out + i, 0, pairs - i) != nullptr) zero = true;
  return true;
}
#endif

// The same for any number of pairs, letting the windows run every kPumpEveryBytes bytes.
// Tells in `zero` (when given) whether a zero byte came out.
bool decode_hex_pairs(const char* in, std::size_t pairs, char* out, unsigned char mask, platform::SellerPort& seller,
                      bool* zero = nullptr) {
  bool zero_seen = false;
  std::size_t done = 0;
  while (done < pairs) {
    const std::size_t stop = std::min(pairs, (done / kPumpEveryBytes + 1) * kPumpEveryBytes);
    bool ok = false;
#if defined(TAVRILO_HEX_AVX2)
    if (platform::cpu_has_avx2()) {
      ok = decode_hex_stretch_avx2(in + 2 * done, stop - done, out + done, mask, zero_seen);
    } else
#endif
    {
      ok = decode_hex_stretch(in + 2 * done, stop - done, out + done, mask);
      if (ok && zero != nullptr && std::memchr(out + done, 0, stop - done) != nullptr) zero_seen = true;
    }
    if (!ok) return false;
    done = stop;
    if (done % kPumpEveryBytes == 0) seller.pump();
  }
  if (zero != nullptr) *zero = zero_seen;
  return true;
}

// Appends the hex of the masked bytes.
void append_masked_hex(std::string& out, std::string_view plain) {
  const std::size_t start = out.size();
  out.resize(start + 2 * plain.size());
  char* to = out.data() + start;
  for (unsigned char c : plain) {
    const unsigned index = static_cast<unsigned char>(c ^ kScrambleMask);
    to[0] = kPairTable.pair[2 * index];
    to[1] = kPairTable.pair[2 * index + 1];
    to += 2;
  }
}

}  // namespace

std::string encipher_text(std::string_view plain, std::string_view key) {
  std::string line;
  encipher_text_append(line, plain, key);
  return line;
}

void encipher_text_append(std::string& out, std::string_view plain, std::string_view key) {
  const std::string& check = key_check(key);
  out.reserve(out.size() + 2 * plain.size() + check.size());
  append_masked_hex(out, plain);
  out += check;
}

std::string decipher_text(std::string_view scrambled, std::string_view key, platform::SellerPort& seller) {
  const std::string& check = key_check(key);
  if (check.empty() || scrambled.size() < check.size()) return std::string();
  if (scrambled.substr(scrambled.size() - check.size()) != check) return std::string();

  const std::string_view body = scrambled.substr(0, scrambled.size() - check.size());
  // Every line this program writes has two digits a byte; an odd count means damage.
  if (body.size() % 2 != 0) return std::string();
  // The digits become the plain bytes in the text handed back, unmasked as they come.
  std::string bytes(body.size() / 2, '\0');
  bool zero = false;
  if (!decode_hex_pairs(body.data(), bytes.size(), bytes.data(), kScrambleMask, seller, &zero)) return std::string();
  if (zero) bytes.resize(bytes.find('\0'));
  return bytes;
}

std::string scramble_check(std::string_view key) { return key_check(key); }

std::string hex_from_bytes(std::string_view bytes) {
  std::string hex(bytes.size() * 2, '\0');
  char* to = hex.data();
  for (unsigned char c : bytes) {
    to[0] = kPairTable.pair[2 * c];
    to[1] = kPairTable.pair[2 * c + 1];
    to += 2;
  }
  return hex;
}

std::string hex_text_to_bytes(std::string_view text, platform::SellerPort& seller) {
  std::string bytes((text.size() + 1) / 2, '\0');
  const std::size_t pairs = text.size() / 2;
  if (!decode_hex_pairs(text.data(), pairs, bytes.data(), 0, seller)) return std::string();
  if (text.size() % 2 != 0) {
    // A last single digit makes a byte of its own.
    const int digit = hex_digit(text.back());
    if (digit < 0) return std::string();
    bytes[pairs] = static_cast<char>(digit);
    if (bytes.size() % kPumpEveryBytes == 0) seller.pump();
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
