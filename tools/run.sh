#!/usr/bin/env bash
# Installs what is needed, builds, and starts Tavrilo.
#
#   tools/run.sh [args]          against the sandbox: tavrilo-sandbox runs the fake
#                                marketplace, the maker's service and the source sites on
#                                this machine with sample items, and writes the program
#                                folder build/sandbox-home that points the program at them;
#                                it stops when the program exits
#   tools/run.sh --real [args]   against the real marketplace and sites, with the normal
#                                program folder (or --home DIR)
#
# Other arguments go to the program.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
# Only what is started is built here; tools/test.sh builds the rest in the same folder.
configure "$program_build" "${program_build_options[@]}"

if [ "${1:-}" = "--real" ]; then
  shift
  build "$program_build" tavrilo
  echo "Tavrilo is starting (the real marketplace)"
  exec "$program_build/src/tavrilo" "$@"
fi
build "$program_build" tavrilo tavrilo-sandbox

home="$program_build/sandbox-home"
ready=$(mktemp)
# The sandbox prints its sample addresses on standard error and, once the fakes run and
# the folder is written, TAVRILO_HOME=... on standard output.
"$program_build/tools/tavrilo-sandbox" --home "$home" --print-env >"$ready" &
sandbox=$!
trap 'kill -TERM "$sandbox" 2>/dev/null || true; wait "$sandbox" 2>/dev/null || true; rm -f "$ready"' EXIT

until grep -q '^TAVRILO_HOME=' "$ready"; do
  if ! kill -0 "$sandbox" 2>/dev/null; then
    echo "tools/run.sh: the sandbox did not start" >&2
    exit 1
  fi
  sleep 0.1
done

echo "Tavrilo is starting on the sandbox, program folder $home; close its window to stop"
"$program_build/src/tavrilo" --home "$home" "$@"
