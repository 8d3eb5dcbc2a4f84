#!/usr/bin/env bash
# The README's test command: install dependencies, build every configuration, run every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build-and-test.sh "$@"
