# Shared by run.sh and test.sh: install what is missing, then configure and build.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Parallel jobs of the builds and test runs: TAVRILO_JOBS, else CMAKE_BUILD_PARALLEL_LEVEL,
# else every core (a machine shared with other work sets one of them lower).
jobs=${TAVRILO_JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}}
case "$jobs" in
  '' | *[!0-9]* | 0) echo "tools: the job count must be a whole number above 0, not '$jobs'" >&2; exit 2 ;;
esac

bash "$repo/tools/install-deps.sh"

# The build of tools/run.sh, which is also the test script's Release build: one folder with
# one set of options, so that every test run builds the program exactly as the README's
# first command does, and a run after the tests builds nothing new. The program's own
# sources (src/, tools/, bench/) compile each on its own there, as a newcomer's build does
# (a unity batch would hide a source's missing include); the tests compile a few to a unit;
# a warning fails the build; the benchmarks are built with it, so their recipe is proven too.
# It optimises at -O1 and carries no debug information: the whole build takes about a fifth
# less time than at -O3, which on two cores keeps a test run within its half hour (measure
# the benchmarks in a Release folder of your own). The layers below the market are tested
# under the sanitizers instead (tools/test.sh).
program_build=$repo/build
program_build_options=(-DCMAKE_BUILD_TYPE=Release -DTAVRILO_QUICK_COMPILE=ON -DTAVRILO_DEBUG_INFO=OFF
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DTAVRILO_UNITY=OFF -DTAVRILO_UNITY_TESTS=ON -DTAVRILO_TEST_SHARDS=4
  -DTAVRILO_BENCH=ON "-DTAVRILO_TEST_LAYERS=market;app;collect")

# configure DIR [cmake options...]
configure() {
  local dir=$1; shift
  cmake -S "$repo" -B "$dir" -G Ninja "$@" >/dev/null
}

# build DIR [targets...]: every target when none is named.
build() {
  local dir=$1; shift
  local targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build "$dir" --parallel "$jobs" "${targets[@]}"
}

# configure_and_build DIR [cmake options...]
configure_and_build() {
  configure "$@"
  build "$1"
}
