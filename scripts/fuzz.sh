#!/usr/bin/env bash
# A longer fuzz campaign: builds the fuzz configuration (clang, libFuzzer, ASan + UBSan), makes the
# seed corpora from the bundled card profiles and runs every target (or the ones named) for the
# given time with one job each, keeping the corpora in build/fuzz/fuzz-corpus between campaigns.
# Crashes land in build/fuzz/fuzz-artifacts; copy one into tests/fuzz/regression/<corpus>/ once
# it is fixed, so the normal builds replay it.
# Usage: scripts/fuzz.sh [seconds per target, default 600] [target ...]
#   targets: tlv dol params key_recovery hostile_card
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
shift || true
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(tlv dol params key_recovery hostile_card)
dir=$root/build/fuzz
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DPTS_FUZZ=ON -DPTS_WERROR=OFF >/dev/null
cmake --build "$dir" --target fuzz_all -j "$(nproc)"
"$dir/bin/fuzz-seeds" "$dir/fuzz-seeds" >/dev/null

corpus_of() { case $1 in key_recovery) echo recovery ;; hostile_card) echo hostile ;; *) echo "$1" ;; esac; }

status=0
for t in "${targets[@]}"; do
  c=$(corpus_of "$t")
  mkdir -p "$dir/fuzz-corpus/$c" "$dir/fuzz-artifacts"
  echo "=== fuzz_$t for $seconds s ==="
  if ! "$dir/bin/fuzz_$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
      -dict="$root/tests/fuzz/emv.dict" -artifact_prefix="$dir/fuzz-artifacts/$t-" \
      "$dir/fuzz-corpus/$c" "$dir/fuzz-seeds/$c" "$root/tests/fuzz/regression/$c" 2>&1 |
      grep -E "DONE|Done|stat::|ERROR|SUMMARY|Test unit written"; then
    :
  fi
  if ls "$dir/fuzz-artifacts/$t-"* >/dev/null 2>&1; then
    echo "=== fuzz_$t: findings in $dir/fuzz-artifacts ==="
    status=1
  fi
done
exit $status
