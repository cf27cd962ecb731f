#!/usr/bin/env bash
# Rebuilds Resources/KALDRO5/ (the shipped piano bank: its recordings, KALDRO5.sfz and CREDITS.txt) from
# the Salamander Grand Piano V3 (a Yamaha C5 recorded by Alexander Holm, CC-BY 3.0), as published on npm.
#
#   tools/make-bank/make-bank.sh [LIBRARY]
#
# 1. tools/piano-library/fetch.sh fetches the packages into LIBRARY (default .deps/piano-library) with
#    `npm pack`, checking each against its recorded sha512; packages already there are not fetched again.
# 2. kaldro5-make-bank is built in build/ (or $KALDRO5_BUILD_DIR; configured with scripts/build.sh when
#    there is no build yet).
# 3. A fresh bank is staged: the recordings copied unchanged under the bank's names, then the program
#    measures them and writes KALDRO5.sfz and CREDITS.txt, checking what it wrote.
# 4. The staged bank replaces Resources/KALDRO5 only when all of that succeeded.
#
# Same packages and same program give the same bank, byte for byte: compare the checksum printed at the
# end between two runs.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
bank="$root/Resources/KALDRO5"
fetch="$root/tools/piano-library/fetch.sh"
build="${KALDRO5_BUILD_DIR:-$root/build}"
library=${1:-$root/.deps/piano-library}

die() { echo "make-bank: $*" >&2; exit 1; }

export LC_ALL=C

# 1. The recordings.
bash "$fetch" "$library"
library=$(cd "$library" && pwd)

# 2. The program, one of the developers' tools that come with BUILD_TESTING.
if [ -f "$build/CMakeCache.txt" ] && grep -q '^BUILD_TESTING:BOOL=ON$' "$build/CMakeCache.txt"; then
    cmake --build "$build" --target kaldro5-make-bank
else
    KALDRO5_BUILD_DIR="$build" KALDRO5_BUILD_TARGETS=kaldro5-make-bank bash "$root/scripts/build.sh" -DBUILD_TESTING=ON
fi
program="$build/tools/make-bank/kaldro5-make-bank"
[ -x "$program" ] || die "the build did not make $program"

# 3. The stage, beside the bank so that putting it in place is a rename.
mkdir -p "$(dirname "$bank")"
work=$(mktemp -d "$(dirname "$bank")/.KALDRO5-stage.XXXXXX")
trap 'rm -rf "$work"' EXIT
stage="$work/KALDRO5"
mkdir -p "$stage/samples"

# The packages and the sha512 each was checked against, as fetch.sh pins them.
version=$(sed -n 's/^version=\([0-9][0-9.]*\)$/\1/p' "$fetch")
sed -n "s|^ *\"\(piano-[a-z0-9]*\) \([A-Za-z0-9+/=]*\)\"\$|\1 $version \2|p" "$fetch" > "$work/packages.txt"
if [ -z "$version" ] || [ "$(wc -l < "$work/packages.txt")" -ne 17 ]; then
    die "cannot read the package list from $fetch"
fi

"$program" --list "$library" > "$work/copies.txt"
count=0
while read -r from to; do
    cp "$library/$from" "$stage/$to"
    count=$((count + 1))
done < "$work/copies.txt"
[ "$count" -gt 0 ] || die "no recordings to copy"
echo "make-bank: copied $count recordings"

"$program" "$library" "$work/packages.txt" "$stage" || die "kaldro5-make-bank failed; the bank is left as it was"

# 4. The swap.
if [ -e "$bank" ]; then
    mv "$bank" "$work/previous"
fi
mv "$stage" "$bank" || { [ ! -e "$work/previous" ] || mv "$work/previous" "$bank"; die "cannot put the bank in place"; }

files=$(find "$bank" -type f | wc -l)
recordings=$(find "$bank/samples" -type f -name '*.ogg' | wc -l)
sample_bytes=$(find "$bank/samples" -type f -exec cat {} + | wc -c)
total_bytes=$(find "$bank" -type f -exec cat {} + | wc -c)
regions=$(grep -c '^<region>' "$bank/KALDRO5.sfz")
releases=$(grep -c '^<region>.* trigger=release' "$bank/KALDRO5.sfz")
digest=$(cd "$bank" && find . -type f -print0 | sort -z | xargs -0 sha256sum | sha256sum | cut -d' ' -f1)
mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }

echo
echo "make-bank: done -> ${bank#"$root"/}"
echo "  files:       $files ($recordings Ogg Vorbis recordings, KALDRO5.sfz, CREDITS.txt)"
echo "  recordings:  $sample_bytes bytes ($(mib "$sample_bytes") MiB)"
echo "  bank total:  $total_bytes bytes ($(mib "$total_bytes") MiB)"
echo "  regions:     $regions in KALDRO5.sfz ($((regions - releases)) attack, $releases release)"
echo "  checksum:    $digest (sha256 over all files, for comparing rebuilds)"
