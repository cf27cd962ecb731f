#!/usr/bin/env bash
# The main job, as yourself (no sudo in front: only apt-get asks for it): installs what building needs,
# builds the instrument in its three formats, the renderer and the bank checker, installs the VST3 into
# your ~/.vst3, the LV2 plug-in into your ~/.lv2 and the standalone application into ~/.local (with a
# launcher and an entry in the desktop's application menu), and plays the demo phrase through the
# installed VST3 module, as a host would.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${KALDRO5_BUILD_DIR:-$root/build}"
started=$SECONDS

bash "$root/scripts/setup.sh"
# Only what the main job needs; the tests, benchmarks and fuzzers come with scripts/test.sh.
KALDRO5_BUILD_TARGETS="KALDRO5_Vessmor_VST3 KALDRO5_Vessmor_LV2 KALDRO5_Vessmor_Standalone kaldro5-render kaldro5-bank-check" \
    bash "$root/scripts/build.sh" -DBUILD_TESTING=OFF "$@"

built()
{
    local path
    path=$(sed -n "s/^$1:INTERNAL=//p" "$build/CMakeCache.txt")
    [ -e "$path" ] || { echo "install: the built $2 was not found at $path" >&2; exit 1; }
    echo "$path"
}
bundle=$(built KALDRO5_VST3_BUNDLE "VST3 bundle")
lv2_bundle=$(built KALDRO5_LV2_BUNDLE "LV2 bundle")
application=$(built KALDRO5_STANDALONE_APP "standalone application")

# Our own files only: other plug-ins and programs in these folders are left as they are. The bank is
# installed once, into ~/.local/share/kaldro5-vessmor; each format's bank folder is a relative symbolic
# link to it, so the three formats hold the samples once between them.
bank_home="$HOME/.local/share/kaldro5-vessmor"
rm -rf "$bank_home"
mkdir -p "$(dirname "$bank_home")"
cp -R "$bundle/Contents/Resources/KALDRO5" "$bank_home"

# Copies a built format's folder into place, its bank folder (BANK, inside it) becoming the link.
install_format()
{
    local from=$1 to=$2 bank=$3
    mkdir -p "$(dirname "$to")"
    rm -rf "$to"
    cp -R "$from" "$to"
    rm -rf "${to:?}/$bank"
    mkdir -p "$(dirname "$to/$bank")"
    ln -s "$(realpath -m --relative-to="$(dirname "$to/$bank")" "$bank_home")" "$to/$bank"
}
installed="$HOME/.vst3/KALDRO5 Vessmor.vst3"
install_format "$bundle" "$installed" Contents/Resources/KALDRO5
installed_lv2="$HOME/.lv2/KALDRO5 Vessmor.lv2"
install_format "$lv2_bundle" "$installed_lv2" Resources/KALDRO5

# The standalone application with its bank beside it, started through a launcher that gives it its full
# path (the bank is found beside the executable), and listed in the desktop's menu with the logo.
app_dir="$HOME/.local/lib/kaldro5-vessmor"
launcher="$HOME/.local/bin/kaldro5-vessmor"
desktop_entry="$HOME/.local/share/applications/kaldro5-vessmor.desktop"
rm -rf "$app_dir"
mkdir -p "$app_dir" "$(dirname "$launcher")" "$(dirname "$desktop_entry")"
cp "$application" "$app_dir/"
mkdir -p "$app_dir/Resources"
ln -s "$(realpath -m --relative-to="$app_dir/Resources" "$bank_home")" "$app_dir/Resources/KALDRO5"
cp "$root/source/assets/vessmor-logo.png" "$app_dir/kaldro5-vessmor.png"
printf '#!/bin/bash\nexec %q "$@"\n' "$app_dir/$(basename "$application")" > "$launcher"
chmod +x "$launcher"
cat > "$desktop_entry" <<ENTRY
[Desktop Entry]
Type=Application
Name=KALDRO5 Vessmor
GenericName=Piano
Comment=Multi-sampled piano, played from a MIDI keyboard without a host
Exec="$launcher"
Icon=$app_dir/kaldro5-vessmor.png
Terminal=false
Categories=AudioVideo;Audio;Music;
Keywords=piano;instrument;MIDI;
ENTRY

out_dir="$root/out"
mkdir -p "$out_dir"
demo="$out_dir/kaldro5-demo.wav"
renderer="$build/tools/render/kaldro5-render"
bank_check="$build/tools/bank-check/kaldro5-bank-check"
[ -x "$bank_check" ] || { echo "install: the built bank checker was not found at $bank_check" >&2; exit 1; }
"$renderer" --module "$installed" --reverb 25 --output "$demo"

spectrogram=""
if command -v sox >/dev/null 2>&1; then
    spectrogram="$out_dir/kaldro5-demo.png"
    sox "$demo" -n remix - spectrogram -x 1200 -y 400 -t "KALDRO5 Vessmor demo phrase" -o "$spectrogram"
fi

cat <<DONE

KALDRO5 Vessmor is installed ($((SECONDS - started)) s).
  VST3 plug-in  $installed
                (rescan plug-ins in your host; it lists "KALDRO5 Vessmor" under Instrument|Synth)
  LV2 plug-in   $installed_lv2
  piano bank    $bank_home
                (shared by the three formats: each one's bank folder links to it)
  application   $launcher
                (also "KALDRO5 Vessmor" in your desktop's application menu; audio and MIDI devices
                are chosen under Options > Audio/MIDI Settings in its window)
  demo phrase   $demo${spectrogram:+
  spectrogram   $spectrogram}
  renderer      $renderer --help
                (plays a MIDI file through the instrument into a WAV file)
  bank checker  $bank_check BANK.sfz
                (says which regions of a bank load, which are left out and why)
DONE
