#!/usr/bin/env bash
# Installs what is needed, builds, and starts Tavrilo. Arguments go to the program
# (for example --home DIR).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
configure_and_build "$repo/build"
exec "$repo/build/src/tavrilo" "$@"
