#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds everything, runs every test and the VST3 validator.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${KALDRO5_BUILD_DIR:-$root/build}"

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$@"

# Tests that open windows need a display; a virtual one is enough.
ctest --test-dir "$build" --output-on-failure --timeout 600
