#!/usr/bin/env bash
# Rebuilds Resources/KALDRO5/ (the piano sample bank, its .sfz and CREDITS.txt) from scratch.
#
# The samples are rendered from the General MIDI acoustic grand piano of the Fluid R3 SoundFont
# (Debian package fluid-soundfont-gm, MIT licence) with the fluidsynth command-line player, one
# note per file, then trimmed and encoded to FLAC. Same tools + same SoundFont = identical files.
#
# Usage: tools/make-bank/make-bank.sh
# Needs: fluidsynth, sox, flac, python3 and FluidR3_GM.sf2 (override the path with KALDRO5_SF2=...).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
bank="$root/Resources/KALDRO5"
helper="$here/bankgen.py"

sf2=${KALDRO5_SF2:-/usr/share/sounds/sf2/FluidR3_GM.sf2}

# Bank layout and render settings. Changing any of these changes the shipped bank.
first_note=21        # A0
last_note=108        # C8
step=3               # semitones between samples
velocity=100
gain=2.0             # one master gain for every note; loudest note peaks around -7 dBFS
rate=44100
tail_ms=3000         # render time after note off (release tail; silence is trimmed later)

die() { echo "make-bank: $*" >&2; exit 1; }

for tool in fluidsynth sox flac python3; do
    command -v "$tool" >/dev/null 2>&1 ||
        die "'$tool' not found. Install it (Debian: apt-get install fluidsynth sox flac python3)."
done
[ -r "$sf2" ] || die "SoundFont '$sf2' not found. Install fluid-soundfont-gm or set KALDRO5_SF2."
[ -r "$helper" ] || die "helper script '$helper' missing."

export LC_ALL=C
work=$(mktemp -d "${TMPDIR:-/tmp}/kaldro5-bank.XXXXXX")
trap 'rm -rf "$work"' EXIT

stage="$work/KALDRO5"
mkdir -p "$stage/samples" "$work/render"

# An empty config file stops fluidsynth from reading any per-user or system start-up commands.
: > "$work/fluidsynth.cfg"

fs_version=$(fluidsynth --version 2>/dev/null | sed -n 's/^FluidSynth runtime version \(.*\)$/\1/p' | head -n1)
sox_version=$(sox --version 2>/dev/null | sed -n 's/.*SoX v\(.*\)$/\1/p' | head -n1)
flac_version=$(flac --version 2>/dev/null | awk '{ print $2; exit }')

echo "make-bank: rendering notes $first_note..$last_note every $step semitones from $(basename "$sf2")"

count=0
while read -r note hold_ms; do
    name=$(printf 'piano_%03d' "$note")
    r="$work/render/$name"

    python3 "$helper" midi "$r.mid" "$note" "$velocity" "$hold_ms" "$tail_ms"

    # Offline render: no audio device, no MIDI input, no shell, reverb and chorus off.
    fluidsynth -n -i -q -f "$work/fluidsynth.cfg" \
        -R 0 -C 0 -g "$gain" -r "$rate" \
        -o synth.audio-channels=1 -o synth.cpu-cores=1 \
        -T raw -O float -E little -F "$r.raw" \
        "$sf2" "$r.mid" > "$r.fluidsynth.log" 2>&1 ||
        { cat "$r.fluidsynth.log" >&2; die "fluidsynth failed on note $note"; }
    [ -s "$r.raw" ] || { cat "$r.fluidsynth.log" >&2; die "fluidsynth produced no audio for note $note"; }

    # Float -> 16-bit without dither (dither would add noise, and random noise at that).
    sox -D -V2 -t raw -e floating-point -b 32 -r "$rate" -c 2 -L "$r.raw" \
        -t wav -e signed-integer -b 16 "$r.wav" 2> "$r.sox.log" ||
        { cat "$r.sox.log" >&2; die "sox failed on note $note"; }
    if grep -qi clip "$r.sox.log"; then
        cat "$r.sox.log" >&2
        die "note $note clips at gain $gain; lower the gain"
    fi

    printf '  note %3d  hold %5d ms  ' "$note" "$hold_ms"
    python3 "$helper" trim "$r.wav" "$r.trim.wav"

    flac -8 -s -f --no-padding -o "$stage/samples/$name.flac" "$r.trim.wav" ||
        die "flac failed on note $note"
    flac -t -s "$stage/samples/$name.flac" || die "flac file for note $note does not verify"

    rm -f "$r.raw" "$r.wav" "$r.trim.wav"
    count=$((count + 1))
done < <(python3 "$helper" notes "$first_note" "$last_note" "$step")

[ "$count" -gt 0 ] || die "no notes were rendered"

python3 "$helper" sfz "$stage/KALDRO5.sfz" "$first_note" "$last_note" "$step" "$velocity"
python3 "$helper" credits "$stage/CREDITS.txt" "$first_note" "$last_note" "$step" "$velocity" \
    "$gain" "$rate" "FluidSynth $fs_version" "SoX $sox_version" "flac $flac_version"

# Swap the finished bank into place only once everything has succeeded.
mkdir -p "$(dirname "$bank")"
rm -rf "$bank"
mv "$stage" "$bank"

total_bytes=$(cat "$bank"/samples/*.flac | wc -c)
total_all=$(find "$bank" -type f -exec cat {} + | wc -c)
regions=$(grep -c '^<region>' "$bank/KALDRO5.sfz")
digest=$(cd "$bank" && find . -type f | sort | xargs sha256sum | sha256sum | cut -c1-16)

echo
echo "make-bank: done -> ${bank#"$root"/}"
echo "  samples:    $count FLAC files (16-bit, $rate Hz, stereo), notes $first_note..$last_note every $step semitones"
echo "  regions:    $regions in KALDRO5.sfz, keys 0..127"
echo "  sample data: $total_bytes bytes ($(awk -v b="$total_bytes" 'BEGIN { printf "%.2f", b / 1048576 }') MiB)"
echo "  bank total: $total_all bytes ($(awk -v b="$total_all" 'BEGIN { printf "%.2f", b / 1048576 }') MiB)"
echo "  checksum:   $digest (sha256 over all files, for comparing rebuilds)"
