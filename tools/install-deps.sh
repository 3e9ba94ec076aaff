#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need.
# Idempotent: apt is asked only for what is missing.
set -euo pipefail

# ca-certificates: the program's HTTPS trusts the system's bundle, and nothing else here
# brings it in without recommends (libcurl only recommends it).
packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev lld
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-webengine-dev libxcb1-dev
  libcurl4-openssl-dev libssl-dev openssl ca-certificates zlib1g-dev
  libopencc-dev libopencc-data opencc duktape-dev
  libjpeg62-turbo-dev libpng-dev libgif-dev libtiff-dev libminizip-dev
  libcpp-httplib-dev libvips-dev libsecret-1-dev libspdlog-dev libsqlite3-dev libsimdjson-dev
  qt6-translations-l10n fonts-wqy-microhei xvfb xauth openbox x11-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
echo "installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
