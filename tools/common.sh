# Shared by run.sh and test.sh: install what is missing, then configure and build.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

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
