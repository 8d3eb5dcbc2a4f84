#!/usr/bin/env bash
# Builds the benchmark and prints one table: the kernel's RSA, SM2, SHA-1, SM3, SM4, DES and triple
# DES beside OpenSSL in the same run (ratio kernel/OpenSSL, target), a whole contact transaction
# with CDA (kernel CPU time without the virtual card's, transactions per second, peak memory) and
# the heap after 1, 100 and 10,000 transactions.
#
# Every row is timed in several repetitions with the benchmarks interleaved at random, and the
# table shows the medians, so that a busy machine slows both sides of a ratio alike. On x86 the
# hashes are timed a second time with OpenSSL's SHA extensions turned off (OPENSSL_ia32cap), the
# fair peer for portable code; both rows are printed.
#
# --arm builds the 32-bit ARM configuration (build/arm, Debian's cross compiler, armhf OpenSSL and
# Google Benchmark: libssl-dev:armhf, libbenchmark-dev:armhf) and runs its primitives under
# qemu-arm.
#
# Usage: scripts/bench.sh [--short] [--arm] [--repetitions N] [build dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
short=0
arm=0
repetitions=5
while [ $# -gt 0 ]; do
  case "$1" in
    --short) short=1; shift ;;
    --arm) arm=1; shift ;;
    --repetitions) repetitions=$2; shift 2 ;;
    *) break ;;
  esac
done
config=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
run=()
filter=()
if [ "$arm" = 1 ]; then
  # The primitives only: the transaction rows do not run under qemu-arm yet (the benchmark binary
  # stops with a segmentation fault in the transaction set-up, whatever the crypto code).
  filter=(--benchmark_filter='^BM_(RSA|SM2Verify|SHA1|SM3|SM4ECB|DES|TDES)_')
  dir=${1:-$root/build/arm}
  config+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-armhf.cmake")
  run=(qemu-arm -L /usr/arm-linux-gnueabihf)
else
  dir=${1:-$root/build/host}
fi
jobs=$(nproc)
[ "$jobs" -le 6 ] || jobs=6
cmake -S "$root" -B "$dir" "${config[@]}" >/dev/null
cmake --build "$dir" --target chip-bench -j "$jobs" >/dev/null

out=$(mktemp)
peer=$(mktemp)
trap 'rm -f "$out" "$peer"' EXIT
args=()
if [ "$short" = 1 ]; then
  args=(--short)
else
  args=(--benchmark_min_time=0.5 --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true
        --benchmark_report_aggregates_only=true)
fi
"${run[@]}" "$dir/bin/chip-bench" "${args[@]}" "${filter[@]}" --benchmark_format=json --benchmark_out="$out" \
  --benchmark_out_format=json >/dev/null

table=("$out")
if [ "$arm" = 1 ]; then
  table+=(--title "32-bit ARM under qemu-arm, against Debian's armhf OpenSSL"
          --note "Emulated ratios depend on the instruction mix of each side (qemu translates every instruction, not their real cost on a terminal) and are only a guide.")
elif grep -qw sha_ni /proc/cpuinfo 2>/dev/null; then
  # Bit 29 of the leaf-7 EBX word is the SHA extensions.
  OPENSSL_ia32cap=":~0x20000000" "$dir/bin/chip-bench" "${args[@]}" --benchmark_filter='SHA1|SM3' \
    --benchmark_format=json --benchmark_out="$peer" --benchmark_out_format=json >/dev/null
  table+=(--peer "OpenSSL without SHA extensions" SHA1,SM3 "$peer")
fi
python3 "$root/tools/benchmark/bench_table.py" "${table[@]}"
