#!/usr/bin/env bash
# Builds the host configuration's benchmark and prints one table: the kernel's RSA, SM2, SHA-1, SM3,
# DES and triple DES beside OpenSSL in the same run (ratio kernel/OpenSSL, target), a whole contact
# transaction with CDA (kernel CPU time without the virtual card's, transactions per second, peak
# memory) and the heap after 1, 100 and 10,000 transactions.
# Usage: scripts/bench.sh [--short] [build dir, default build/host]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=()
if [ "${1:-}" = --short ]; then mode=(--short); shift; fi
dir=${1:-$root/build/host}
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" --target chip-bench -j "$(nproc)" >/dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT
min=()
[ "${#mode[@]}" -gt 0 ] || min=(--benchmark_min_time=0.5)
"$dir/bin/chip-bench" "${mode[@]}" "${min[@]}" --benchmark_format=json --benchmark_out="$out" \
  --benchmark_out_format=json >/dev/null
python3 "$root/tools/benchmark/bench_table.py" "$out"
