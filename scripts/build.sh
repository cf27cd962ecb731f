#!/usr/bin/env bash
# Configures and builds the project into build/ (or $KALDRO5_BUILD_DIR). Extra arguments are passed to
# CMake's configure step, e.g. -DKALDRO5_JUCE_DIR=/path/to/JUCE. $KALDRO5_BUILD_TARGETS (space-separated)
# builds only those targets instead of everything.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${KALDRO5_BUILD_DIR:-$root/build}"

configure_args=(-G Ninja -DCMAKE_BUILD_TYPE=Release)
if [ "${CI:-}" = true ]; then configure_args+=(-DKALDRO5_WARNINGS_AS_ERRORS=ON); fi

targets=()
if [ -n "${KALDRO5_BUILD_TARGETS:-}" ]; then
    read -r -a listed <<<"$KALDRO5_BUILD_TARGETS"
    targets=(--target "${listed[@]}")
fi

cmake -S "$root" -B "$build" "${configure_args[@]}" "$@"
cmake --build "$build" --parallel "${KALDRO5_JOBS:-$(nproc)}" "${targets[@]}"
