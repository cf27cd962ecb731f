#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the instrument and installs it into the user's VST3 folder.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${KALDRO5_BUILD_DIR:-$root/build}"

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$@"

# Under sudo, install for the user who asked, not for root.
user="${SUDO_USER:-$(id -un)}"
home=$(getent passwd "$user" | cut -d: -f6)
[ -n "$home" ] || home="$HOME"
vst3_dir="$home/.vst3"

bundle=$(find "$build/source/KALDRO5_Vessmor_artefacts" -maxdepth 3 -name 'KALDRO5 Vessmor.vst3' -type d | head -n 1)
[ -n "$bundle" ] || { echo "install: the built bundle was not found below $build" >&2; exit 1; }

mkdir -p "$vst3_dir"
rm -rf "$vst3_dir/KALDRO5 Vessmor.vst3"
cp -R "$bundle" "$vst3_dir/"
if [ "$user" != "$(id -un)" ]; then chown -R "$user": "$vst3_dir"; fi

echo "install: KALDRO5 Vessmor installed in $vst3_dir/KALDRO5 Vessmor.vst3"
