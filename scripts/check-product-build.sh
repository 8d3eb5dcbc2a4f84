#!/usr/bin/env bash
# The terminal build: only the twelve product libraries, configured so that OpenSSL, nlohmann-json
# and GoogleTest cannot be found, then each library's NEEDED entries checked against what a terminal
# provides. Usage: scripts/check-product-build.sh [build dir]   (default: build/product-arm)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build/product-arm}

cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-armhf.cmake" \
  -DPTS_PRODUCT_ONLY=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_OpenSSL=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
cmake --build "$dir" -j "$(nproc)"

products=(
  libChipKernel.so
  libtolvexan_emv_kernel.so libtolvexan_contact_ic_card.so libtolvexan_contactless_ic_card.so
  libtolvexan_pinpad.so libtolvexan_magnetic_stripe_reader.so
  libjni_brimsart_emv.so libjni_brimsart_smartcard.so libjni_brimsart_rfcard.so
  libjni_brimsart_pinpad.so libjni_brimsart_msr.so libjni_brimsart_hsm.so
)
# What a terminal provides to every library; the driver and service libraries only to those that
# link them.
system_libs=" liblog.so.0 liblog.so libdl.so.2 libc.so.6 libm.so.6 libpthread.so.0 libstdc++.so.6 libgcc_s.so.1 libtommath.so.1 "
terminal_libs=" libtolvexanDriver.so libtolvexanServiceHAL.so "
links_terminal=" libChipKernel.so "

status=0
built=$(cd "$dir/lib" && ls ./*.so | sed 's|^\./||' | sort)
expected=$(printf '%s\n' "${products[@]}" | sort)
if [ "$built" != "$expected" ]; then
  echo "product build: lib/ holds other libraries than the twelve products:"
  diff <(echo "$expected") <(echo "$built") || true
  status=1
fi
for lib in "${products[@]}"; do
  file=$dir/lib/$lib
  if [ ! -f "$file" ]; then echo "$lib: not built"; status=1; continue; fi
  needed=$(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  for n in $needed; do
    case "$system_libs" in *" $n "*) continue ;; esac
    if [[ "$terminal_libs" == *" $n "* && "$links_terminal" == *" $lib "* ]]; then continue; fi
    echo "$lib: needs $n, which a terminal does not provide"
    status=1
  done
  echo "$lib: $(echo $needed)"
done
[ "$status" -eq 0 ] && echo "product build: every library needs only what a terminal provides"
exit "$status"
