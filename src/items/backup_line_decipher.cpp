#include "items/backup_line_decipher.h"

#include <cstdint>
#include <cstring>

#include "items/backup_text.h"
#include "items/item_record.h"
#include "items/record_field_count.h"
#include "platform/cpu_features.h"
#include "web/record_scrambler.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include "web/hex_digits_avx2.h"
#define TAVRILO_DECIPHER_WIDE 1
#endif

namespace tavrilo::items {
namespace {

#if defined(TAVRILO_DECIPHER_WIDE)

// The windows run every this many plain bytes of a long line, as decipher_text lets them.
constexpr std::size_t kPumpEveryBlocks = 4096 / 64;

// The value of every 7-bit character as a hex digit, 0x80 for any other; a character of
// 0x80 or more is no digit either, whatever its low seven bits look up.
struct DigitValues {
  alignas(64) unsigned char value[128];
  constexpr DigitValues() : value() {
    for (unsigned char& v : value) v = 0x80;
    for (int i = 0; i < 10; ++i) value['0' + i] = static_cast<unsigned char>(i);
    for (int i = 0; i < 6; ++i) {
      value['A' + i] = static_cast<unsigned char>(10 + i);
      value['a' + i] = static_cast<unsigned char>(10 + i);
    }
  }
};
constexpr DigitValues kDigitValues;

// The even bytes of two registers, the first's then the second's: the low bytes of their
// 16-bit lanes.
struct EvenBytes {
  alignas(64) unsigned char index[64];
  constexpr EvenBytes() : index() {
    for (int i = 0; i < 64; ++i) index[i] = static_cast<unsigned char>(2 * i);
  }
};
constexpr EvenBytes kEvenBytes;

#define TAVRILO_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi,bmi,bmi2,popcnt")))
#define TAVRILO_AVX512_INLINE \
  __attribute__((target("avx512f,avx512bw,avx512vbmi,bmi,bmi2,popcnt"), always_inline)) inline

// What a block of 128 digits needs, loaded once a line.
struct DecipherRegisters {
  __m512i digits_low, digits_high, no_digit, weights, even, unmask, bar;
};

TAVRILO_AVX512_INLINE DecipherRegisters decipher_registers() {
  return {_mm512_load_si512(kDigitValues.value), _mm512_load_si512(kDigitValues.value + 64),
          _mm512_set1_epi8(static_cast<char>(0x80)),
          // Each pair of digit values as high * 16 + low in a 16-bit lane.
          _mm512_set1_epi16(0x0110), _mm512_load_si512(kEvenBytes.index),
          _mm512_set1_epi8(static_cast<char>(web::kScrambleMask)), _mm512_set1_epi8(kFieldSeparator[0])};
}

// 128 digits into 64 plain bytes; a character that is no digit sets the flag bit in `bad`.
TAVRILO_AVX512_INLINE __m512i decipher_block(const DecipherRegisters& r, __m512i first, __m512i second, __m512i& bad) {
  const __m512i values_first = _mm512_permutex2var_epi8(r.digits_low, first, r.digits_high);
  const __m512i values_second = _mm512_permutex2var_epi8(r.digits_low, second, r.digits_high);
  // A flagged value and a character of 0x80 or more alike have the flag bit.
  bad = _mm512_ternarylogic_epi64(bad, _mm512_or_si512(values_first, first), _mm512_or_si512(values_second, second),
                                  0xFE);
  return _mm512_xor_si512(_mm512_permutex2var_epi8(_mm512_maddubs_epi16(values_first, r.weights), r.even,
                                                   _mm512_maddubs_epi16(values_second, r.weights)),
                          r.unmask);
}

// `pairs` plain bytes from the hex digits at `in` into `out`, each unmasked with
// kScrambleMask, and their separators counted into `count`, 64 bytes (128 digits) at a
// time; the loads and stores of the last, shorter block are masked to the line, so nothing
// beyond it is read or written. False when a character is no hex digit; `zero` tells
// whether a zero byte came out (the count is then of more than the text).
TAVRILO_AVX512_TARGET bool decipher_counting_avx512(const char* in, std::size_t pairs, char* out,
                                                    detail::SeparatorCount& counted, bool& zero,
                                                    platform::SellerPort& seller) {
  const DecipherRegisters r = decipher_registers();
  // Counted in registers: the pump could otherwise be reaching the caller's count.
  detail::SeparatorCount count = counted;
  __m512i bad = _mm512_setzero_si512();
  __m512i smallest = _mm512_set1_epi8(-1);
  std::size_t done = 0;
  for (std::size_t block = 1; done + 64 <= pairs; done += 64, ++block) {
    const __m512i bytes =
        decipher_block(r, _mm512_loadu_si512(in + 2 * done), _mm512_loadu_si512(in + 2 * done + 64), bad);
    _mm512_storeu_si512(out + done, bytes);
    smallest = _mm512_min_epu8(smallest, bytes);
    count.block(_mm512_movepi8_mask(bytes), _mm512_cmpeq_epi8_mask(bytes, r.bar));
    if (block % kPumpEveryBlocks == 0) seller.pump();
  }
  zero = _mm512_testn_epi8_mask(smallest, smallest) != 0;
  if (done < pairs) {
    const std::size_t made = pairs - done;
    const std::uint64_t all = ~std::uint64_t{0};
    // BZHI keeps every bit for a count of 64 or more.
    const __mmask64 first = _bzhi_u64(all, static_cast<unsigned>(2 * made));
    const __mmask64 second = made > 32 ? _bzhi_u64(all, static_cast<unsigned>(2 * made - 64)) : 0;
    const __mmask64 kept = _bzhi_u64(all, static_cast<unsigned>(made));
    // The lanes beyond the line read as the digit 0, and what they make is not kept.
    const __m512i nothing = _mm512_set1_epi8('0');
    const __m512i bytes = decipher_block(r, _mm512_mask_loadu_epi8(nothing, first, in + 2 * done),
                                         _mm512_mask_loadu_epi8(nothing, second, in + 2 * done + 64), bad);
    _mm512_mask_storeu_epi8(out + done, kept, bytes);
    if (_mm512_mask_testn_epi8_mask(kept, bytes, bytes) != 0) zero = true;
    count.block(_mm512_movepi8_mask(bytes) & kept, _mm512_mask_cmpeq_epi8_mask(kept, bytes, r.bar));
  }
  counted = count;
  return _mm512_test_epi8_mask(bad, r.no_digit) == 0;
}

#define TAVRILO_AVX2_INLINE __attribute__((target("avx2,popcnt"), always_inline)) inline

// 64 digits into 32 plain bytes.
TAVRILO_AVX2_INLINE __m256i decipher_half_avx2(const char* in, __m256i& bad) {
  const __m256i first = web::hex_digit_pairs_avx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)), bad);
  const __m256i second = web::hex_digit_pairs_avx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32)), bad);
  // The pack works within each half; the permute puts the four quarters in order.
  return _mm256_xor_si256(_mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8),
                          _mm256_set1_epi8(static_cast<char>(web::kScrambleMask)));
}

// 128 digits into 64 plain bytes at `out`; their high bytes and separators as masks, the
// smallest byte gathered in `smallest`.
TAVRILO_AVX2_INLINE void decipher_block_avx2(const char* in, char* out, __m256i& bad, __m256i& smallest,
                                             std::uint64_t& high, std::uint64_t& bars) {
  const __m256i bar = _mm256_set1_epi8(kFieldSeparator[0]);
  const __m256i first = decipher_half_avx2(in, bad);
  const __m256i second = decipher_half_avx2(in + 64, bad);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), first);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), second);
  smallest = _mm256_min_epu8(smallest, _mm256_min_epu8(first, second));
  const auto mask = [](int bits) { return static_cast<std::uint64_t>(static_cast<std::uint32_t>(bits)); };
  high = mask(_mm256_movemask_epi8(first)) | mask(_mm256_movemask_epi8(second)) << 32;
  bars = mask(_mm256_movemask_epi8(_mm256_cmpeq_epi8(first, bar))) |
         mask(_mm256_movemask_epi8(_mm256_cmpeq_epi8(second, bar))) << 32;
}

// decipher_counting_avx512 with the 32-byte registers of AVX2; the last, shorter block is
// made from a copy of its digits filled up with the digit 0, and only its own bytes kept.
__attribute__((target("avx2,popcnt"))) bool decipher_counting_avx2(const char* in, std::size_t pairs, char* out,
                                                                   detail::SeparatorCount& counted, bool& zero,
                                                                   platform::SellerPort& seller) {
  detail::SeparatorCount count = counted;
  __m256i bad = _mm256_setzero_si256();
  __m256i smallest = _mm256_set1_epi8(-1);
  std::uint64_t high = 0;
  std::uint64_t bars = 0;
  std::size_t done = 0;
  for (std::size_t block = 1; done + 64 <= pairs; done += 64, ++block) {
    decipher_block_avx2(in + 2 * done, out + done, bad, smallest, high, bars);
    count.block(high, bars);
    if (block % kPumpEveryBlocks == 0) seller.pump();
  }
  if (done < pairs) {
    const std::size_t made = pairs - done;
    alignas(32) char digits[128];
    alignas(32) char bytes[64];
    std::memset(digits, '0', sizeof digits);
    std::memcpy(digits, in + 2 * done, 2 * made);
    // The filler deciphers to bytes that are neither zero, high nor separators: the
    // smallest byte and the masks are the line's own.
    decipher_block_avx2(digits, bytes, bad, smallest, high, bars);
    std::memcpy(out + done, bytes, made);
    count.block(high, bars);
  }
  const __m256i zeros = _mm256_cmpeq_epi8(smallest, _mm256_setzero_si256());
  zero = !_mm256_testz_si256(zeros, zeros);
  counted = count;
  return _mm256_testz_si256(bad, bad) != 0;
}

#endif

}  // namespace

DecipherPath widest_decipher_path() {
#if defined(TAVRILO_DECIPHER_WIDE)
  if (platform::cpu_has_avx512_vbmi()) return DecipherPath::avx512;
  if (platform::cpu_has_avx2()) return DecipherPath::avx2;
#endif
  return DecipherPath::separate;
}

std::size_t backup_line_decipher(std::string_view line, std::string& plain, platform::SellerPort& seller) {
  static const DecipherPath widest = widest_decipher_path();
  return backup_line_decipher(line, plain, seller, widest);
}

std::size_t backup_line_decipher(std::string_view line, std::string& plain, platform::SellerPort& seller,
                                 DecipherPath path) {
#if defined(TAVRILO_DECIPHER_WIDE)
  if (path != DecipherPath::separate) {
    plain.clear();
    // As decipher_text: the key's check at the end, then an even number of digits. The
    // check of the one key is worked out once.
    static const std::string check = web::scramble_check(kBackupKey);
    constexpr std::size_t kCheck = web::kScrambleCheckLength;
    if (check.size() != kCheck || line.size() < kCheck ||
        std::memcmp(line.data() + line.size() - kCheck, check.data(), kCheck) != 0) {
      return 0;
    }
    const std::string_view body = line.substr(0, line.size() - kCheck);
    if (body.size() % 2 != 0) return 0;
    plain.resize(body.size() / 2);
    detail::SeparatorCount count;
    bool zero = false;
    const bool read = path == DecipherPath::avx512
                          ? decipher_counting_avx512(body.data(), plain.size(), plain.data(), count, zero, seller)
                          : decipher_counting_avx2(body.data(), plain.size(), plain.data(), count, zero, seller);
    if (!read) {
      plain.clear();
      return 0;
    }
    if (!zero) return count.fields_of_counted(plain.size());
    // The text ends at its first zero byte.
    plain.resize(plain.find('\0'));
    return record_field_count(plain);
  }
#endif
  plain = web::decipher_text(line, kBackupKey, seller);
  return record_field_count(plain);
}

}  // namespace tavrilo::items
