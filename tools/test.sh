#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test:
#   1. the unit tests of the lower layers (platform, web, items, picture: the code that
#      reads bytes from outside) under AddressSanitizer and UndefinedBehaviorSanitizer,
#   2. the fuzz targets replaying their corpus (clang, libFuzzer),
#   3. every test of the normal build: unit, window and end-to-end tests.
# The builds carry no debug information and are optimised at -O1: they exist to run the
# tests (the first build of a clean clone is most of the run's time).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
export QT_QPA_PLATFORM=offscreen
nodebug=-DTAVRILO_DEBUG_INFO=OFF

echo "== unit tests with sanitizers"
configure_and_build "$repo/build-sanitize" -DTAVRILO_SANITIZE=ON -DTAVRILO_GUI=OFF -DTAVRILO_BENCH=OFF \
  "$nodebug" "-DTAVRILO_TEST_LAYERS=platform;web;items;picture"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$repo/build-sanitize" -L unit --output-on-failure -j "$jobs" >"$repo/build-sanitize/ctest.log" 2>&1 \
  || { cat "$repo/build-sanitize/ctest.log"; exit 1; }
grep -E "tests passed|tests failed" "$repo/build-sanitize/ctest.log"

echo "== fuzz corpus replay"
configure_and_build "$repo/build-fuzz" -DTAVRILO_FUZZ_ONLY=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo "$nodebug"
ctest --test-dir "$repo/build-fuzz" --output-on-failure -j "$jobs" >"$repo/build-fuzz/ctest.log" 2>&1 \
  || { cat "$repo/build-fuzz/ctest.log"; exit 1; }
grep -E "tests passed|tests failed" "$repo/build-fuzz/ctest.log"

echo "== all tests"
# The benchmarks are built on their own (-DTAVRILO_BENCH=ON, then the bench target): they
# take no part in the tests, and CI on two cores must end within its time.
configure_and_build "$repo/build" "$nodebug" -DTAVRILO_BENCH=OFF -DTAVRILO_QUICK_COMPILE=ON
ctest --test-dir "$repo/build" --output-on-failure -j "$jobs"
