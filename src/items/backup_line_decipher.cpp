#include "items/backup_line_decipher.h"

#include "items/backup_text.h"
#include "items/item_record.h"
#include "items/record_field_count.h"
#include "platform/cpu_features.h"
#include "web/record_scrambler.h"

#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TAVRILO_DECIPHER_AVX512 1
#endif

namespace tavrilo::items {
namespace {

#if defined(TAVRILO_DECIPHER_AVX512)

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

#define TAVRILO_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi,bmi,bmi2,lzcnt,popcnt")))
#define TAVRILO_AVX512_INLINE \
  __attribute__((target("avx512f,avx512bw,avx512vbmi,bmi,bmi2,lzcnt,popcnt"), always_inline)) inline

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
TAVRILO_AVX512_INLINE __m512i decipher_block(const DecipherRegisters& r, __m512i first,
                                                                          __m512i second, __m512i& bad) {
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

#endif

}  // namespace

std::size_t backup_line_decipher(std::string_view line, std::string& plain, platform::SellerPort& seller) {
#if defined(TAVRILO_DECIPHER_AVX512)
  if (platform::cpu_has_avx512_vbmi()) {
    plain.clear();
    // As decipher_text: the key's check at the end, then an even number of digits.
    const std::string& check = web::scramble_check(kBackupKey);
    if (check.empty() || line.size() < check.size() || !line.ends_with(check)) return 0;
    const std::string_view body = line.substr(0, line.size() - check.size());
    if (body.size() % 2 != 0) return 0;
    plain.resize(body.size() / 2);
    detail::SeparatorCount count;
    bool zero = false;
    if (!decipher_counting_avx512(body.data(), plain.size(), plain.data(), count, zero, seller)) {
      plain.clear();
      return 0;
    }
    if (!zero) return count.fields(plain);
    // The text ends at its first zero byte.
    plain.resize(plain.find('\0'));
    return record_field_count(plain);
  }
#endif
  plain = web::decipher_text(line, kBackupKey, seller);
  return record_field_count(plain);
}

}  // namespace tavrilo::items
