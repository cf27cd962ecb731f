#!/usr/bin/env bash
# Opens the built instrument's editor through our VST3 host in a window on a virtual screen (Xvfb) and
# saves it as a PNG; with --standalone, starts the built standalone application there instead and saves
# its window.
#   tools/screenshot/take-screenshot.sh [MODULE.vst3] [OUTPUT.png] [SCALE_PERCENT]
#   tools/screenshot/take-screenshot.sh --standalone [APPLICATION] [OUTPUT.png]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build="${KALDRO5_BUILD_DIR:-$root/build}"
artefacts="$build/source/KALDRO5_Vessmor_artefacts/Release"
if [ "${1:-}" = --standalone ]; then
    shift
    subject="${1:-$artefacts/Standalone/KALDRO5 Vessmor}"
    output="${2:-$root/docs/standalone.png}"
    tool="$build/tools/screenshot/kaldro5-app-screenshot"
else
    subject="${1:-$artefacts/VST3/KALDRO5 Vessmor.vst3}"
    output="${2:-$root/docs/editor.png}"
    tool="$build/tools/screenshot/kaldro5-screenshot"
fi

for need in xvfb-run "$tool"; do
    command -v "$need" >/dev/null 2>&1 || [ -x "$need" ] || { echo "take-screenshot: $need is missing (run scripts/setup.sh and scripts/build.sh)" >&2; exit 1; }
done

if [ "$tool" = "$build/tools/screenshot/kaldro5-screenshot" ]; then
    xvfb-run --auto-servernum --server-args="-screen 0 1600x1400x24" "$tool" "$subject" "$output" 1500 "${3:-100}"
else
    xvfb-run --auto-servernum --server-args="-screen 0 1024x900x24" "$tool" "$subject" "$output" 1500
fi
