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
