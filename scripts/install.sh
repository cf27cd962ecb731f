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

# The main job: play the built-in demo phrase through the installed module, as a host would.
out_dir="$root/out"
mkdir -p "$out_dir"
demo="$out_dir/kaldro5-demo.wav"
"$build/tools/render/kaldro5-render" --module "$vst3_dir/KALDRO5 Vessmor.vst3" --reverb 25 --output "$demo"

if command -v sox >/dev/null 2>&1; then
    sox "$demo" -n remix - spectrogram -x 1200 -y 400 -t "KALDRO5 Vessmor demo phrase" -o "$out_dir/kaldro5-demo.png"
    echo "install: spectrogram of the demo in $out_dir/kaldro5-demo.png"
fi
if [ "$user" != "$(id -un)" ]; then chown -R "$user": "$out_dir"; fi

echo "install: demo rendered to $demo"
