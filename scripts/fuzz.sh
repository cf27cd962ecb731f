#!/usr/bin/env bash
# Runs each libFuzzer target for a while, starting from its seed corpus in fuzz/corpus/.
#
#   scripts/fuzz.sh [seconds per target] [target...]
#
# 20 seconds per target by default (what CI runs); for a real search give it longer, e.g.
#   scripts/fuzz.sh 3600                # an hour each
#   scripts/fuzz.sh 7200 sample_file    # two hours on one target
# Targets: bank_text, sample_file, state. The fuzzers live in the address-sanitizer build
# (scripts/sanitize.sh, build-asan/ or $KALDRO5_ASAN_BUILD_DIR), which is configured and built here if
# needed. What a run discovers accumulates in <build>/fuzz/found/<target>/. An input that crashes, hangs
# for 120 s (the state fuzzer's first input also decodes the shipped bank once, which takes over 20 s
# under the sanitizers' instrumentation), or makes a single allocation over 512 MiB (four times what the loader's limits let a 16 KiB
# file take) is written to <build>/fuzz/crashes/ and fails the run. To keep one as a regression case, fix
# the fault, add a test for it, and copy the input into fuzz/corpus/<target>/.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KALDRO5_ASAN_BUILD_DIR:-$root/build-asan}
supp="$root/tests/sanitizers"

seconds=${1:-20}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(bank_text sample_file state)

if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DBUILD_TESTING=ON -DKALDRO5_BUILD_BENCHMARKS=OFF -DKALDRO5_SANITIZERS=address,undefined -DKALDRO5_FUZZERS=ON
fi
cmake --build "$build" --parallel "${KALDRO5_JOBS:-$(nproc)}" \
      --target "${targets[@]/#/kaldro5_fuzz_}"

export ASAN_OPTIONS="print_stacktrace=1:halt_on_error=1:detect_leaks=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp"

mkdir -p "$build/fuzz/crashes"
status=0

for target in "${targets[@]}"; do
    found="$build/fuzz/found/$target"
    mkdir -p "$found"
    dict=()
    [ -f "$root/fuzz/$target.dict" ] && dict=(-dict="$root/fuzz/$target.dict")

    echo "fuzz: $target for ${seconds}s"
    # New inputs go to the first folder only; the seeds in the repository are read, never written.
    if ! "$build/fuzz/kaldro5_fuzz_$target" "$found" "$root/fuzz/corpus/$target" "${dict[@]}" \
            -max_total_time="$seconds" -timeout=120 -rss_limit_mb=3072 -malloc_limit_mb=512 -max_len=16384 \
            -print_final_stats=1 -artifact_prefix="$build/fuzz/crashes/$target-" \
            > "$build/fuzz/$target.log" 2>&1; then
        echo "fuzz: $target FAILED; see $build/fuzz/$target.log and $build/fuzz/crashes/" >&2
        tail -n 40 "$build/fuzz/$target.log" >&2
        status=1
    else
        grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::new_units_added)' "$build/fuzz/$target.log" || true
    fi
done

exit $status
