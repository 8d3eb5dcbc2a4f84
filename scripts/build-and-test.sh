#!/usr/bin/env bash
# Builds every configuration and runs every test: host, asan (ASan + UBSan), arm (under qemu-arm)
# tsan (ThreadSanitizer), fuzz (clang libFuzzer targets, each for a short fixed time) and product
# (the product libraries alone for 32-bit ARM, with their needed libraries checked).
# Usage: scripts/build-and-test.sh [config ...]   (default: host asan arm tsan fuzz product)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
configs=("$@")
[ "${#configs[@]}" -gt 0 ] || configs=(host asan arm tsan fuzz product)

configure() {
  local cfg=$1 dir=$root/build/$1
  local args=(-S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  case $cfg in
    host) ;;
    asan) args+=(-DPTS_SANITIZE=ON) ;;
    tsan) args+=(-DPTS_TSAN=ON) ;;
    arm)  args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-armhf.cmake") ;;
    # clang warns about things gcc does not; the gcc builds keep the warnings an error.
    fuzz) args+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPTS_FUZZ=ON -DPTS_WERROR=OFF) ;;
    *) echo "unknown configuration: $cfg" >&2; exit 2 ;;
  esac
  cmake "${args[@]}" >/dev/null
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

failed_configs=()

for cfg in "${configs[@]}"; do
  echo "=== configuration: $cfg ==="
  if [ "$cfg" = product ]; then
    if ! bash "$root/scripts/check-product-build.sh" "$root/build/product"; then
      echo "=== $cfg: product-only build FAILED ==="
      failed_configs+=("$cfg")
    fi
    continue
  fi
  configure "$cfg"
  if [ "$cfg" = fuzz ]; then
    # Only the fuzz targets, each run for a short fixed time.
    cmake --build "$root/build/$cfg" -j "$jobs" --target fuzz_all
    if ! (cd "$root/build/$cfg" && ctest -L fuzz --output-on-failure --timeout 600); then
      echo "=== $cfg: fuzz targets FAILED ==="
      failed_configs+=("$cfg")
    fi
    continue
  fi
  cmake --build "$root/build/$cfg" -j "$jobs"
  if [ "$cfg" = arm ]; then
    echo "ARM tests run under: $(command -v qemu-arm) ($(qemu-arm --version | head -n 1))"
  fi
  if ! (cd "$root/build/$cfg" && ctest -j "$jobs" --output-on-failure --timeout 600); then
    echo "=== $cfg: tests FAILED ==="
    failed_configs+=("$cfg")
  fi
done
[ "${#failed_configs[@]}" -eq 0 ] && exit 0

# The end of each failed test's own output, then the list of failed tests: a long log read from
# its end shows both.
for cfg in "${failed_configs[@]}"; do
  log=$root/build/$cfg/Testing/Temporary/LastTest.log
  failed=$root/build/$cfg/Testing/Temporary/LastTestsFailed.log
  [ -f "$failed" ] && [ -f "$log" ] || continue
  while IFS= read -r line; do
    name=${line#*:}
    echo "=== $cfg: output of $name (last 40 lines) ==="
    awk -v name="$name" '
      $0 ~ "^[0-9]+/[0-9]+ Testing: " { on = ($3 == name) }
      on { print }' "$log" | tail -n 40
  done <"$failed"
done
echo "=== FAILED configurations and tests ==="
for cfg in "${failed_configs[@]}"; do
  echo "$cfg"
  failed=$root/build/$cfg/Testing/Temporary/LastTestsFailed.log
  [ -f "$failed" ] && sed 's/^[0-9]*:/  '"$cfg"': /' "$failed"
done
exit 1
