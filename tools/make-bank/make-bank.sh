#!/usr/bin/env bash
# Rebuilds Resources/KALDRO5/ (the piano sample bank, its .sfz and CREDITS.txt) from scratch.
#
# The samples are rendered from the grand piano of the MuseScore_General SoundFont (Debian package
# musescore-general-soundfont-lossless, MIT licence; the piano itself is public domain) with the
# fluidsynth command-line player, one note and velocity layer per file, then shaped, levelled and
# encoded to FLAC. Same tools + same SoundFont = identical files.
#
# Usage: tools/make-bank/make-bank.sh
# Needs: fluidsynth, sox, flac, python3 and the SoundFont; missing Debian packages are installed
# (through sudo when not root). Override the SoundFont's path with KALDRO5_SF2=...
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
bank="$root/Resources/KALDRO5"
helper="$here/bankgen.py"

# shellcheck source=../../scripts/lib/apt.sh
. "$root/scripts/lib/apt.sh"

sf2_package=musescore-general-soundfont-lossless
sf2=${KALDRO5_SF2:-/usr/share/sounds/sf2/MuseScore_General_Full.sf2}

# Bank layout and render settings. Changing any of these changes the shipped bank.
first_note=21        # A0
last_note=108        # C8
step=3               # semitones between sampled keys
# Velocity layers, softest first: "lowest:highest:velocity rendered at".
layers="1:44:35 45:76:62 77:104:92 105:127:122"
gain=2.0             # render gain; the loudest layer peaks a few dB below full scale
rate=44100
cap_ms=8000          # longest note kept (the low strings ring far longer); keeps the bank in budget

die() { echo "make-bank: $*" >&2; exit 1; }

# The bank tool's own packages, installed here and nowhere else (set-up and tests never need them).
declare -A package_of=([fluidsynth]=fluidsynth [sox]=sox [flac]=flac [python3]=python3)
missing=()
for tool in "${!package_of[@]}"; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("${package_of[$tool]}")
done
[ -n "${KALDRO5_SF2:-}" ] || [ -r "$sf2" ] || missing+=("$sf2_package")
if [ "${#missing[@]}" -gt 0 ]; then
    echo "make-bank: installing ${missing[*]}"
    apt_get update -q >/dev/null
    apt_get install -y --no-install-recommends "${missing[@]}" >/dev/null
fi
[ -r "$sf2" ] || die "SoundFont '$sf2' not found. Install $sf2_package or set KALDRO5_SF2."
[ -r "$helper" ] || die "helper script '$helper' missing."

export LC_ALL=C
work=$(mktemp -d "${TMPDIR:-/tmp}/kaldro5-bank.XXXXXX")
trap 'rm -rf "$work"' EXIT

stage="$work/KALDRO5"
mkdir -p "$stage/samples" "$work/render" "$work/shaped"

# An empty config file stops fluidsynth from reading any per-user or system start-up commands.
: > "$work/fluidsynth.cfg"

fs_version=$(fluidsynth --version 2>/dev/null | sed -n 's/^FluidSynth runtime version \(.*\)$/\1/p' | head -n1)
flac_version=$(flac --version 2>/dev/null | awk '{ print $2; exit }')

echo "make-bank: rendering notes $first_note..$last_note every $step semitones, layers $layers, from $(basename "$sf2")"

count=0
while read -r note; do
    while read -r velocity name; do
        r="$work/render/$name"
        # The key is held to the end of the render; the shaping step cuts the note where it has decayed.
        python3 "$helper" midi "$r.mid" "$note" "$velocity" "$cap_ms" 2000

        # Offline render: no audio device, no MIDI input, no shell, reverb and chorus off.
        fluidsynth -n -i -q -f "$work/fluidsynth.cfg" \
            -R 0 -C 0 -g "$gain" -r "$rate" \
            -o synth.audio-channels=1 -o synth.cpu-cores=1 \
            -T raw -O float -E little -F "$r.raw" \
            "$sf2" "$r.mid" > "$r.fluidsynth.log" 2>&1 ||
            { cat "$r.fluidsynth.log" >&2; die "fluidsynth failed on note $note velocity $velocity"; }
        [ -s "$r.raw" ] || { cat "$r.fluidsynth.log" >&2; die "fluidsynth produced no audio for note $note"; }
    done < <(python3 "$helper" names "$note" "$layers")

    python3 "$helper" shape "$note" "$rate" "$cap_ms" "$work/render" "$work/shaped" "$layers"

    while read -r velocity name; do
        flac -8 -s -f --no-padding -o "$stage/samples/$name.flac" "$work/shaped/$name.wav" ||
            die "flac failed on $name"
        flac -t -s "$stage/samples/$name.flac" || die "flac file $name does not verify"
        count=$((count + 1))
    done < <(python3 "$helper" names "$note" "$layers")
    rm -f "$work"/render/* "$work"/shaped/*
done < <(python3 "$helper" notes "$first_note" "$last_note" "$step")

[ "$count" -gt 0 ] || die "no notes were rendered"

python3 "$helper" sfz "$stage/KALDRO5.sfz" "$first_note" "$last_note" "$step" "$layers"
python3 "$helper" credits "$stage/CREDITS.txt" "$first_note" "$last_note" "$step" "$layers" \
    "$gain" "$rate" "$cap_ms" "FluidSynth $fs_version" "flac $flac_version"

# Swap the finished bank into place only once everything has succeeded.
mkdir -p "$(dirname "$bank")"
rm -rf "$bank"
mv "$stage" "$bank"

total_bytes=$(cat "$bank"/samples/*.flac | wc -c)
total_all=$(find "$bank" -type f -exec cat {} + | wc -c)
regions=$(grep -c '^<region>' "$bank/KALDRO5.sfz")
frames=$(for f in "$bank"/samples/*.flac; do metaflac --show-total-samples "$f"; done | awk '{ s += $1 } END { print s }')
digest=$(cd "$bank" && find . -type f | sort | xargs sha256sum | sha256sum | cut -c1-16)

echo
echo "make-bank: done -> ${bank#"$root"/}"
echo "  samples:     $count FLAC files (16-bit, $rate Hz, stereo)"
echo "  regions:     $regions in KALDRO5.sfz, keys 0..127, velocities 1..127"
echo "  audio:       $(awk -v f="$frames" -v r="$rate" 'BEGIN { printf "%.1f s, %.1f MiB as 16-bit stereo", f / r, f * 4 / 1048576 }')"
echo "  sample data: $total_bytes bytes ($(awk -v b="$total_bytes" 'BEGIN { printf "%.2f", b / 1048576 }') MiB)"
echo "  bank total:  $total_all bytes ($(awk -v b="$total_all" 'BEGIN { printf "%.2f", b / 1048576 }') MiB)"
echo "  checksum:    $digest (sha256 over all files, for comparing rebuilds)"
