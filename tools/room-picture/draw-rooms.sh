#!/usr/bin/env bash
# Draws docs/rooms.png from the built module's impulse responses: each room's decay per octave band
# (Schroeder's curves) and its echo density over time. Build first (bash scripts/build.sh).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build="${KALDRO5_BUILD_DIR:-$root/build}"
tool="$build/tools/room-picture/kaldro5-room-picture"

if [ ! -x "$tool" ]; then
    echo "draw-rooms.sh: $tool is not built (bash scripts/build.sh -DBUILD_TESTING=ON)" >&2
    exit 1
fi

"$tool" "${1:-$root/docs/rooms.png}"
