#pragma once
// Hex digits read 32 at a time with AVX2, for the routines that read long runs of them
// (the record scrambler's texts, the backup's lines). Include only where immintrin.h is
// available (x86-64 with GCC or Clang) and call only where the processor has AVX2.

#include <immintrin.h>

namespace tavrilo::web {

// 32 digits: their 16 bytes, high * 16 + low in 16-bit lanes, with `bad` marking the
// characters that are no digit. The high nibble tells the class ("0"-"9", or a letter in
// either case) and what to add to the low nibble; the low nibble tells which classes it
// may stand in.
__attribute__((target("avx2"), always_inline)) inline __m256i hex_digit_pairs_avx2(__m256i chars, __m256i& bad) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i add = _mm256_setr_epi8(0, 0, 0, 0, 9, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                       0, 0, 0, 0, 9, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i high_class = _mm256_setr_epi8(0, 0, 0, 1, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                              0, 0, 0, 1, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i low_class = _mm256_setr_epi8(1, 3, 3, 3, 3, 3, 3, 1, 1, 1, 0, 0, 0, 0, 0, 0,  //
                                             1, 3, 3, 3, 3, 3, 3, 1, 1, 1, 0, 0, 0, 0, 0, 0);
  const __m256i low = _mm256_and_si256(chars, nibble);
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(chars, 4), nibble);
  const __m256i fits = _mm256_and_si256(_mm256_shuffle_epi8(low_class, low), _mm256_shuffle_epi8(high_class, high));
  bad = _mm256_or_si256(bad, _mm256_cmpeq_epi8(fits, _mm256_setzero_si256()));
  return _mm256_maddubs_epi16(_mm256_add_epi8(low, _mm256_shuffle_epi8(add, high)), _mm256_set1_epi16(0x0110));
}

}  // namespace tavrilo::web
