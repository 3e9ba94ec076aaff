#!/bin/sh
# The installed core library works for a program outside the tree: installs the build's
# core libraries (as built: nothing is compiled again) into a folder of the build, then
# builds and runs a small program against them through the CMake package (against the
# core and against each layer on its own) and through pkg-config.
#   core_install_test.sh BUILD_DIR CONSUMER_SOURCE_DIR CXX_COMPILER CMAKE_GENERATOR
set -eu
build=$(cd "$1" && pwd)
consumer=$(cd "$2" && pwd)
cxx=$3
generator=$4
work="$build/install-test"
rm -rf "$work"
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >"$work.log" 2>&1 || { cat "$work.log"; exit 1; }
for file in "$prefix"/lib*/cmake/Tavrilo/TavriloConfig.cmake "$prefix"/lib*/pkgconfig/tavrilo-core.pc \
            "$prefix"/include/tavrilo/platform/log_file.h "$prefix"/include/tavrilo/collect/sites/taobao.h; do
  [ -f "$file" ] || { echo "not installed: $file"; exit 1; }
done

echo "== through the CMake package"
cmake -S "$consumer" -B "$work/cmake" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/cmake"
for program in "$work/cmake/consumer" "$work"/cmake/consumer_*; do
  echo "${program##*/}:"
  "$program"
done

echo "== through pkg-config"
PKG_CONFIG_PATH=$(echo "$prefix"/lib*/pkgconfig)
export PKG_CONFIG_PATH
# shellcheck disable=SC2046
"$cxx" -o "$work/consumer-pc" "$consumer/main.cpp" $(pkg-config --cflags --libs tavrilo-core)
"$work/consumer-pc"
