#!/usr/bin/env bash
# The README's demo command: installs what the build needs, builds the host configuration and runs
# one transaction on the stand-in reader with a bundled virtual card.
# Usage: scripts/demo.sh [emv-demo options, e.g. --card platform/card/profiles/<profile>.json]
#        scripts/demo.sh --list      (the bundled card profiles and what each shows)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ "$(id -u)" -eq 0 ]; then bash scripts/install-deps.sh; fi
cmake -S . -B build/host -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/host -j "$(nproc)" --target emv-demo ChipKernel >/dev/null
if [ "${1:-}" = --list ]; then
  exec build/host/bin/emv-demo --list platform/card/profiles
fi
card=platform/card/profiles/contact-cda.json
exec build/host/bin/emv-demo --kernel build/host/lib/libChipKernel.so --config tools/demo/terminal.json \
  --card "$card" "$@"
