#!/usr/bin/env bash
# Builds the module, the tests and the fuzzers with clang's sanitizers and runs the tests under them.
#
#   scripts/sanitize.sh [address]   AddressSanitizer, LeakSanitizer and UBSan: every test, the validator,
#                                   and each fuzzer once over its seed corpus (build-asan/)
#   scripts/sanitize.sh thread      ThreadSanitizer: the tests that run the instrument on several threads
#                                   (build-tsan/)
#
# The module is built with the same sanitizers as the tests, since they load it into their own process.
# Any report fails the run. The only suppressions, for code that is not ours, are in tests/sanitizers/,
# each with its reason. Extra arguments go to CMake's configure step. The build folders can be moved
# with $KALDRO5_ASAN_BUILD_DIR and $KALDRO5_TSAN_BUILD_DIR; scripts/fuzz.sh uses the address build.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
supp="$root/tests/sanitizers"

mode=address
if [ $# -gt 0 ] && [[ "$1" != -* ]]; then mode=$1; shift; fi

case "$mode" in
    address)
        build=${KALDRO5_ASAN_BUILD_DIR:-$root/build-asan}
        configure_args=(-DKALDRO5_SANITIZERS=address,undefined -DKALDRO5_FUZZERS=ON)
        targets=(all)
        ;;
    thread)
        build=${KALDRO5_TSAN_BUILD_DIR:-$root/build-tsan}
        configure_args=(-DKALDRO5_SANITIZERS=thread)
        targets=(kaldro5_reliability_tests kaldro5_unit_tests kaldro5_exchange_tests)
        ;;
    *)
        echo "usage: $0 [address|thread] [cmake options...]" >&2
        exit 2
        ;;
esac

# The tools every step below relies on, checked first so that a missing one is named here rather than
# felt later: without llvm-symbolizer, for one, reports carry no function names and the suppressions,
# which match by name, stop working.
# clang's runtime library NAME.EXT, as older (name-x86_64) and newer (per-target folder) clangs lay it out.
# Asked for a file it lacks, clang prints the bare name back.
clang_runtime()
{
    local candidate
    for candidate in "libclang_rt.$1-x86_64.$2" "libclang_rt.$1.$2"; do
        candidate=$(clang -print-file-name="$candidate")
        [ -f "$candidate" ] && { echo "$candidate"; return 0; }
    done
    return 1
}

missing=()
for tool in clang clang++ llvm-symbolizer; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if [ ${#missing[@]} -eq 0 ]; then
    clang_runtime asan so >/dev/null || missing+=("clang's AddressSanitizer runtime")
    clang_runtime fuzzer a >/dev/null || missing+=("clang's libFuzzer runtime")
    clang_runtime tsan a >/dev/null || missing+=("clang's ThreadSanitizer runtime")
fi
if [ ${#missing[@]} -gt 0 ]; then
    printf 'sanitize: missing: %s\n' "${missing[@]}" >&2
    echo "sanitize: run 'bash scripts/setup.sh --tests' to install them (clang, llvm, libclang-rt-*-dev)" >&2
    exit 1
fi

export CC=clang CXX=clang++
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DKALDRO5_BUILD_BENCHMARKS=OFF \
      "${configure_args[@]}" "$@"
cmake --build "$build" --parallel "${KALDRO5_JOBS:-$(nproc)}" --target "${targets[@]}"

# Every report ends the process with an error, and stacks are symbolised.
common=print_stacktrace=1:halt_on_error=1:symbolize=1
export ASAN_OPTIONS="$common:detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="print_suppressions=0:suppressions=$supp/lsan.supp"
export UBSAN_OPTIONS="$common:suppressions=$supp/ubsan.supp"
export TSAN_OPTIONS="$common:second_deadlock_stack=1:suppressions=$supp/tsan.supp"

# Tests that open the editor in a window need a display; a virtual one is enough.
run_with_display=()
if [ -z "${DISPLAY:-}" ]; then run_with_display=(xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24"); fi

if [ "$mode" = thread ]; then
    # The tests that run the instrument on more than one thread: a host's audio and UI threads against
    # the built module, the processor's state restored (and rooms chosen) while its audio thread reads, the
    # sample pool asked for one file by several threads at once, engines of one bank created on several
    # threads at once, samples streamed from disk while voices play, and finished tables handed to the audio
    # thread.
    "${run_with_display[@]}" ctest --test-dir "$build" --output-on-failure --timeout 1800 \
        -R '^(reliability\.(Concurrency|ModuleStress|BankChange)\.|SavedState\.|SavedRoom\.|SamplePool\.|SharedBanks\.|Streaming\.|realtime\.TableExchange\.)'
    exit 0
fi

# Steinberg's validator is built without sanitizers, so it runs the sanitized module with the runtime
# preloaded; leaks are the validator's own business there, the tests above check the module's.
"${run_with_display[@]}" ctest --test-dir "$build" --output-on-failure --timeout 1800 -E '^module\.validator$'

runtime=$(clang_runtime asan so)
validator="$build/vst3-validator/bin/Release/validator"
wrapper="$build/validator-with-asan"
printf '#!/bin/sh\nLD_PRELOAD=%q ASAN_OPTIONS=%q exec %q "$@"\n' \
    "$runtime" "$ASAN_OPTIONS:detect_leaks=0" "$validator" > "$wrapper"
chmod +x "$wrapper"
bundle=$(sed -n 's/^KALDRO5_VST3_BUNDLE:INTERNAL=//p' "$build/CMakeCache.txt")
KALDRO5_VALIDATOR_LOG="$build/validator.log" bash "$root/scripts/validate.sh" "$bundle" "$wrapper"
