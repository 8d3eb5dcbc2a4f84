#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need on a fresh Debian 12 machine (as root).
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: run as root (apt-get)" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx armhf; then
  dpkg --add-architecture armhf
fi

host_packages=(
  build-essential cmake ninja-build pkg-config git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  android-liblog-dev libtommath-dev libssl-dev nlohmann-json3-dev
  clang libclang-rt-14-dev
  openjdk-17-jdk-headless
)
arm_packages=(
  g++-arm-linux-gnueabihf qemu-user
  libc6:armhf libstdc++6:armhf
  android-liblog-dev:armhf libtommath-dev:armhf libssl-dev:armhf
  libbenchmark-dev:armhf
)

missing=()
for p in "${host_packages[@]}" "${arm_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
