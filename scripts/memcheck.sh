#!/usr/bin/env bash
# Loads, plays and unloads the built module under valgrind's memcheck (tests/reliability/LoadPlayUnload.cpp)
# and fails on any invalid access, any use of uninitialised memory, and any leaked block.
#
#   scripts/memcheck.sh [bundle.vst3]
#
# Uses the normal build (build/, or $KALDRO5_BUILD_DIR) as the test command leaves it, so it costs no
# second build; its reports name functions but not lines. For lines, point $KALDRO5_MEMCHECK_BUILD_DIR
# at a folder of its own, which is then configured as an optimised build with debug information.
# tests/sanitizers/valgrind.supp lists what is not ours, each with its reason. valgrind's full report is
# kept in <build>/memcheck.log.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

command -v valgrind >/dev/null 2>&1 ||
    { echo "memcheck: valgrind is missing; run 'bash scripts/setup.sh --tests' to install it" >&2; exit 1; }
build=${KALDRO5_MEMCHECK_BUILD_DIR:-${KALDRO5_BUILD_DIR:-$root/build}}

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DKALDRO5_BUILD_BENCHMARKS=OFF
fi
cmake --build "$build" --parallel "${KALDRO5_JOBS:-$(nproc)}" --target kaldro5_load_play_unload

bundle=${1:-$(sed -n 's/^KALDRO5_VST3_BUNDLE:INTERNAL=//p' "$build/CMakeCache.txt")}
log="$build/memcheck.log"

status=0
valgrind --tool=memcheck --error-exitcode=99 --track-origins=yes \
         --leak-check=full --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible \
         --suppressions="$root/tests/sanitizers/valgrind.supp" --gen-suppressions=all --num-callers=40 \
         --log-file="$log" \
         "$build/tests/reliability/kaldro5_load_play_unload" "$bundle" || status=$?

grep -E 'ERROR SUMMARY|definitely lost|indirectly lost|possibly lost|still reachable|suppressed:' "$log" | sed 's/^==[0-9]*== /memcheck: /'

if [ "$status" -ne 0 ]; then
    echo "memcheck: FAILED (status $status); the full report is in $log" >&2
    exit 1
fi
echo "memcheck: clean"
