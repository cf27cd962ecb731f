#!/usr/bin/env bash
# The main job, as yourself (no sudo in front: only apt-get asks for it): installs what building needs,
# builds the instrument and its renderer, installs the instrument into your ~/.vst3 and plays its demo
# phrase through the installed module, as a host would.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${KALDRO5_BUILD_DIR:-$root/build}"
started=$SECONDS

bash "$root/scripts/setup.sh"
# Only what the main job needs; the tests, benchmarks and fuzzers come with scripts/test.sh.
KALDRO5_BUILD_TARGETS="KALDRO5_Vessmor_VST3 kaldro5-render" \
    bash "$root/scripts/build.sh" -DKALDRO5_BUILD_TESTS=OFF -DKALDRO5_BUILD_BENCHMARKS=OFF "$@"

bundle=$(sed -n 's/^KALDRO5_VST3_BUNDLE:INTERNAL=//p' "$build/CMakeCache.txt")
[ -d "$bundle" ] || { echo "install: the built bundle was not found at $bundle" >&2; exit 1; }

# Our bundle only: other plug-ins in the folder are left as they are.
vst3_dir="$HOME/.vst3"
installed="$vst3_dir/KALDRO5 Vessmor.vst3"
mkdir -p "$vst3_dir"
rm -rf "$installed"
cp -R "$bundle" "$installed"

out_dir="$root/out"
mkdir -p "$out_dir"
demo="$out_dir/kaldro5-demo.wav"
renderer="$build/tools/render/kaldro5-render"
"$renderer" --module "$installed" --reverb 25 --output "$demo"

spectrogram=""
if command -v sox >/dev/null 2>&1; then
    spectrogram="$out_dir/kaldro5-demo.png"
    sox "$demo" -n remix - spectrogram -x 1200 -y 400 -t "KALDRO5 Vessmor demo phrase" -o "$spectrogram"
fi

cat <<DONE

KALDRO5 Vessmor is installed ($((SECONDS - started)) s).
  plug-in       $installed
                (rescan plug-ins in your host; it lists "KALDRO5 Vessmor" under Instrument|Synth)
  demo phrase   $demo${spectrogram:+
  spectrogram   $spectrogram}
  renderer      $renderer --help
                (plays a MIDI file through the instrument into a WAV file)
DONE
