#!/usr/bin/env bash
# The transaction steps' includes point down: a phase folder of kernel/steps includes the store, the
# card reader, shared helpers and earlier phases, never a later one; the folders below the steps
# (store, params, card, logs, common) include no step at all. Prints each include that climbs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root/kernel"

# The phases in the order a transaction runs them; shared helpers first.
phases=(shared preprocessing selection initiation records authentication restrictions cvm risk completion paypass)
rank() {
  local i
  for i in "${!phases[@]}"; do [ "${phases[$i]}" = "$1" ] && { echo "$i"; return; }; done
  echo -1
}

status=0
for dir in steps/*/; do
  phase=$(basename "$dir")
  own=$(rank "$phase")
  if [ "$own" -lt 0 ]; then echo "kernel/steps/$phase: not a known phase"; status=1; continue; fi
  while IFS=: read -r file line include; do
    used=$(echo "$include" | sed -n 's|.*#include "steps/\([a-z]*\)/.*|\1|p')
    if [ -z "$used" ]; then
      echo "kernel/$file:$line: a step header outside the phase folders: $include"; status=1; continue
    fi
    if [ "$(rank "$used")" -gt "$own" ] || [ "$(rank "$used")" -lt 0 ]; then
      echo "kernel/$file:$line: $phase includes the later phase $used: $include"; status=1
    fi
  done < <(grep -Hn '#include "steps/' "$dir"* 2>/dev/null || true)
done
for lower in store params card logs common; do
  if hits=$(grep -rn '#include "steps/' "$lower" 2>/dev/null); then
    echo "$hits" | sed 's|^|kernel/|; s|$|  (a folder below the steps)|'; status=1
  fi
done
for file in steps/*; do
  [ -f "$file" ] && [ "$(basename "$file")" != CMakeLists.txt ] && { echo "kernel/$file: outside the phase folders"; status=1; }
done
[ "$status" -eq 0 ] && echo "step includes point down"
exit "$status"
