#!/usr/bin/env bash
# Regenerates source/assets/vessmor-logo.png from vessmor-logo.mvg.
#
# Usage (from anywhere):   tools/make-logo/make-logo.sh [output.png]
#
# Needs: ImageMagick 6 (`convert`) and python3 (for the format check).
# The output is deterministic: metadata and timestamps are stripped and
# ImageMagick runs single-threaded, so reruns are byte-identical.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
src="$here/vessmor-logo.mvg"
out="${1:-$repo/source/assets/vessmor-logo.png}"

size=310          # final square edge in pixels
oversample=4      # must match the affine scale in vessmor-logo.mvg
big=$((size * oversample))

# --- tool checks ------------------------------------------------------------
for tool in convert python3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "make-logo: required tool '$tool' not found" >&2
        exit 1
    fi
done
if ! convert -list format 2>/dev/null | grep -qE '^ *MVG'; then
    echo "make-logo: this ImageMagick build cannot read MVG drawings" >&2
    exit 1
fi
[ -f "$src" ] || { echo "make-logo: missing source $src" >&2; exit 1; }

# Deterministic, light on CPU.
export MAGICK_THREAD_LIMIT=1
export SOURCE_DATE_EPOCH=0

mkdir -p "$(dirname "$out")"
tmpdir="$(mktemp -d "${TMPDIR:-/tmp}/make-logo.XXXXXX")"
trap 'rm -rf "$tmpdir"' EXIT
tmp="$tmpdir/vessmor-logo.png"

# --- render -----------------------------------------------------------------
# Rasterise at 4x on a transparent canvas, downsample with Lanczos, then
# write plain 8-bit RGBA (PNG colour type 6) without ancillary metadata.
convert -limit thread 1 \
    -background none -size "${big}x${big}" "mvg:$src" \
    -filter Lanczos -resize "${size}x${size}" \
    -alpha on -colorspace sRGB -depth 8 \
    -strip -interlace none \
    -define png:exclude-chunks=date,time,bKGD,gAMA,cHRM,sRGB,iCCP,tEXt,zTXt,iTXt,pHYs,vpAg,oFFs \
    -define png:compression-level=9 \
    "PNG32:$tmp"

# --- verify -----------------------------------------------------------------
python3 - "$tmp" "$size" <<'PY'
import struct, sys, zlib
path, want = sys.argv[1], int(sys.argv[2])
data = open(path, "rb").read()
if data[:8] != b"\x89PNG\r\n\x1a\n":
    sys.exit("make-logo: output is not a PNG")
length, ctype = struct.unpack(">I4s", data[8:16])
if ctype != b"IHDR" or length != 13:
    sys.exit("make-logo: IHDR chunk missing")
w, h, depth, colour, comp, filt, interlace = struct.unpack(">IIBBBBB", data[16:29])
problems = []
if (w, h) != (want, want): problems.append(f"size {w}x{h}, expected {want}x{want}")
if depth != 8:            problems.append(f"bit depth {depth}, expected 8")
if colour != 6:           problems.append(f"colour type {colour}, expected 6 (RGBA)")
if interlace != 0:        problems.append(f"interlace {interlace}, expected 0")
# list chunks so unexpected metadata is noticed
pos, chunks = 8, []
while pos < len(data):
    n, t = struct.unpack(">I4s", data[pos:pos + 8])
    chunks.append(t.decode("ascii"))
    pos += 12 + n
extra = [c for c in chunks if c not in ("IHDR", "IDAT", "IEND")]
if extra: problems.append("unexpected chunks: " + ", ".join(sorted(set(extra))))
if problems:
    sys.exit("make-logo: bad output: " + "; ".join(problems))
print(f"make-logo: ok {w}x{h} RGBA 8-bit, non-interlaced, {len(data)} bytes")
PY

mv -f "$tmp" "$out"
echo "make-logo: wrote $out"
