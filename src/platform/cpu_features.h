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

}  // namespace tavrilo::platform
