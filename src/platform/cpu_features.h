#pragma once
// What the processor offers beyond the build's baseline, asked once: the hot loops that
// have a wider path choose it at run time, so one program runs on every x86-64 machine.

namespace tavrilo::platform {

// AVX2 with the bit-count instruction (every processor with AVX2 has it); false on other
// architectures.
inline bool cpu_has_avx2() {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  return available;
#else
  return false;
#endif
}

// AVX-512 with byte operations and byte permutes (AVX512F, AVX512BW, AVX512VBMI) and the
// bit instructions that come with such processors (BMI1, BMI2, POPCNT); false on other
// architectures.
inline bool cpu_has_avx512_vbmi() {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("bmi") &&
                                __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
  return available;
#else
  return false;
#endif
}

}  // namespace tavrilo::platform
