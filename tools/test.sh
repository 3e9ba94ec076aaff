#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test:
#   1. the unit tests of the lower layers (platform, web, items, picture: the code that
#      reads bytes from outside) under AddressSanitizer and UndefinedBehaviorSanitizer, and
#      the publish record's tests under ThreadSanitizer,
#   2. every other test in the Release build: the unit tests of the upper layers, the
#      window and end-to-end tests,
#   3. the fuzz targets replaying their corpus, then each fuzzing a copy of its corpus
#      for a short while (clang, libFuzzer), so that a crash or a check that no longer
#      holds shows here and not only in a long fuzzing run.
# Every build fails on a warning. The sanitizer build optimises the program's code at -O1
# and the tests' own code not at all, the fuzz build nothing (at -O1 its sources take
# about 1.7 times as long to compile, for fuzzing runs of 15 seconds), and none carries
# debug information: they exist to run the tests (the first build of a clean clone is
# most of the run's time). A test run goes on while the next build compiles and the fuzz
# targets run: the tests mostly wait on their servers and clocks.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
export QT_QPA_PLATFORM=offscreen
quiet=(-DTAVRILO_DEBUG_INFO=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
# The sanitizer and fuzz builds compile the program's and the tests' sources several to a
# unit: most of a test file's compile time goes to the headers and templates it shares with
# the others. (The Release build compiles the program's sources each alone, as
# tools/run.sh does: tools/common.sh.)
unity=(-DTAVRILO_UNITY=ON)
# Each unit and window test program runs in four processes, each taking every fourth of
# its tests (a process apiece would spend most of the time starting them). The
# end-to-end and browser tests keep a process (and display) apiece.
shards=(-DTAVRILO_TEST_SHARDS=4)

# run_tests NAME DIR [ctest options...]: runs DIR's tests into DIR/ctest.log in the
# background; finish_tests NAME waits for them and prints the log's summary, or the whole
# log when a test failed. A run still going when the script stops is ended with it.
declare -A test_runs
run_tests() {
  local name=$1 dir=$2; shift 2
  rm -rf "$dir/test-results"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" >"$dir/ctest.log" 2>&1 &
  test_runs[$name]="$! $dir"
}
finish_tests() {
  local pid dir
  read -r pid dir <<<"${test_runs[$1]}"
  unset "test_runs[$1]"
  if ! wait "$pid"; then
    cat "$dir/ctest.log"
    echo "== $1 failed"
    exit 1
  fi
  echo "== $1:"
  grep -E "tests passed|Total Test time" "$dir/ctest.log"
  # The tests the shards ran, from the results each left.
  if [ -d "$dir/test-results" ]; then
    cat "$dir/test-results"/*.xml | sed -nE 's/^<testsuites tests="([0-9]+)" failures="([0-9]+)".*/\1 \2/p' |
      awk '{ tests += $1; failures += $2; shards++ }
           END { printf "%d tests in %d shards, %d failed\n", tests, shards, failures }'
  fi
}
end_test_runs() {
  local run pid dir
  for run in "${test_runs[@]}"; do
    read -r pid dir <<<"$run"
    kill "$pid" 2>/dev/null || true
  done
}
trap end_test_runs EXIT

echo "== sanitizer build"
configure_and_build "$repo/build-sanitize" -DTAVRILO_SANITIZE=ON -DTAVRILO_GUI=OFF -DTAVRILO_BENCH=OFF \
  "${quiet[@]}" "${unity[@]}" "${shards[@]}" "-DTAVRILO_TEST_LAYERS=platform;web;items;picture"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests "sanitizer tests" "$repo/build-sanitize" -L unit

echo "== thread sanitizer build"
# The publish record's threads (its writer, copies on one database in one process and in
# processes of their own), the goods list's pages asked ahead of their reader and the
# publishing loop's threads under ThreadSanitizer: those tests alone, so that the build
# stays small. A data race fails its test.
configure_and_build "$repo/build-tsan" -DTAVRILO_SANITIZE_THREAD=ON -DTAVRILO_GUI=OFF -DTAVRILO_BENCH=OFF \
  "${quiet[@]}" "${unity[@]}" "${shards[@]}" "-DTAVRILO_TEST_LAYERS=items;market" \
  "-DTAVRILO_TEST_FILES=publish_record|stopped_copy|goods_pages_ahead|shop_look_test|publish_loop"
TSAN_OPTIONS=halt_on_error=1 run_tests "thread sanitizer tests" "$repo/build-tsan" -L unit

echo "== Release build (the program as tools/run.sh builds it, the upper layers' tests, the benchmarks)"
# The lower layers' tests ran under the sanitizers. The benchmarks are built, not run: they
# take no part in the tests.
configure_and_build "$program_build" "${program_build_options[@]}"
finish_tests "sanitizer tests"
finish_tests "thread sanitizer tests"
run_tests "tests" "$program_build"

echo "== fuzz build"
configure_and_build "$repo/build-fuzz" -DTAVRILO_FUZZ_ONLY=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=None "${quiet[@]}" "${unity[@]}"
ctest --test-dir "$repo/build-fuzz" --output-on-failure -j "$jobs" >"$repo/build-fuzz/ctest.log" 2>&1 \
  || { cat "$repo/build-fuzz/ctest.log"; exit 1; }
echo "== fuzz corpus replay: $(grep -E "tests passed|tests failed" "$repo/build-fuzz/ctest.log")"

# Each target fuzzes a copy of its corpus for fuzz_seconds, $jobs at a time (the stored
# corpus stays as it is). An input that takes over a minute is a finding too, so that a
# loop without end cannot hold the run. A finding leaves its input in
# build-fuzz/fuzz-runs/findings and the target's log is printed.
fuzz_seconds=15
fuzz_runs=$repo/build-fuzz/fuzz-runs
rm -rf "$fuzz_runs"
mkdir -p "$fuzz_runs/findings"
fuzz_one() {
  local name=$1
  cp -r "$repo/fuzz/corpus/$name" "$fuzz_runs/$name"
  "$repo/build-fuzz/fuzz/$name" -max_total_time="$fuzz_seconds" -timeout=60 -print_final_stats=1 \
    -artifact_prefix="$fuzz_runs/findings/$name-" "$fuzz_runs/$name" >"$fuzz_runs/$name.log" 2>&1 ||
    touch "$fuzz_runs/$name.failed"
}
export -f fuzz_one
export repo fuzz_runs fuzz_seconds
fuzz_names=()
for source in "$repo"/fuzz/*_fuzz.cpp; do fuzz_names+=("$(basename "$source" .cpp)"); done
printf '%s\n' "${fuzz_names[@]}" | xargs -P "$jobs" -I{} bash -c 'fuzz_one "$1"' _ {}
fuzz_failed=0
for name in "${fuzz_names[@]}"; do
  if [ -e "$fuzz_runs/$name.failed" ]; then
    tail -n 60 "$fuzz_runs/$name.log"
    echo "== fuzzing $name failed"
    fuzz_failed=1
  fi
done
[ "$fuzz_failed" = 0 ] || exit 1
echo "== fuzzing: ${#fuzz_names[@]} targets, ${fuzz_seconds} s each, $(cat "$fuzz_runs"/*.log |
  sed -nE 's/^stat::number_of_executed_units: *([0-9]+)/\1/p' | awk '{ runs += $1 } END { print runs + 0 }') runs, no finding"

finish_tests "tests"
