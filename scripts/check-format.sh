#!/usr/bin/env bash
# Checks that the project's own C++ sources follow .clang-format (JUCE and the VST3 SDK, in .deps/, are
# not ours and are not checked). With --fix, formats them in place instead.
#
#   scripts/check-format.sh [--fix]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

command -v clang-format >/dev/null 2>&1 ||
    { echo "check-format: clang-format is missing; run 'bash scripts/setup.sh --tests' to install it" >&2; exit 1; }

# Layout decisions shift between clang-format releases; the sources are formatted with Debian bookworm's
# clang-format 14, and only that release's verdict counts.
pinned=14
version=$(clang-format --version | sed -n 's/.*version \([0-9]*\)\..*/\1/p')
if [ "$version" != "$pinned" ] && [ "${1:-}" != --fix ]; then
    echo "check-format: skipped: clang-format $version here, the sources follow clang-format $pinned"
    exit 0
fi

mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
[ ${#files[@]} -gt 0 ] || { echo "check-format: no sources found (not a git clone?)" >&2; exit 1; }

if [ "${1:-}" = --fix ]; then
    clang-format -i "${files[@]}"
    exit 0
fi

if ! clang-format --dry-run --Werror "${files[@]}" 2> "${TMPDIR:-/tmp}/kaldro5-format.log"; then
    grep -E '^[^ ].*: (error|warning):' "${TMPDIR:-/tmp}/kaldro5-format.log" | cut -d: -f1 | sort -u |
        sed 's/^/check-format: not formatted: /' >&2
    echo "check-format: run 'bash scripts/check-format.sh --fix' and commit the result" >&2
    exit 1
fi
echo "check-format: ${#files[@]} files follow .clang-format"
