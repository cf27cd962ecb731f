#!/usr/bin/env bash
# Sets up a fresh Debian machine (run it as yourself: only apt-get asks for sudo), builds everything,
# runs every test and the VST3 validator, then the reliability passes: valgrind over a load-play-unload session, the whole suite again in a clang build
# with AddressSanitizer and UBSan (build-asan/), each libFuzzer target for a short while, and the
# multi-threaded tests with ThreadSanitizer (build-tsan/).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${KALDRO5_BUILD_DIR:-$root/build}"

bash "$root/scripts/setup.sh" --tests
bash "$root/scripts/build.sh" -DBUILD_TESTING=ON -DKALDRO5_BUILD_BENCHMARKS=ON "$@"

# Our own sources follow .clang-format (JUCE and the SDK are not checked).
bash "$root/scripts/check-format.sh"

# Tests that open the editor in a window need a display; a virtual one is enough.
run_with_display=()
if [ -z "${DISPLAY:-}" ]; then run_with_display=(xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24"); fi

"${run_with_display[@]}" ctest --test-dir "$build" --output-on-failure --timeout 600

# Every benchmark measurement once, so none of them rots; the figures themselves are not checked.
"$build/benchmarks/kaldro5_benchmarks" --quick

# Loading, playing and unloading the module under valgrind (reuses this build).
bash "$root/scripts/memcheck.sh"

# The suite, the validator and the fuzzers' seed corpora under AddressSanitizer and UBSan, then each
# fuzzer for 20 seconds. Longer fuzzing runs: scripts/fuzz.sh <seconds>.
bash "$root/scripts/sanitize.sh"
bash "$root/scripts/fuzz.sh" "${KALDRO5_FUZZ_SECONDS:-20}"

# The tests that run the instrument on several threads, under ThreadSanitizer (build-tsan/).
bash "$root/scripts/sanitize.sh" thread
