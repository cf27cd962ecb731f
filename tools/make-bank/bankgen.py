#!/usr/bin/env python3
"""Helper for make-bank.sh: writes the per-note MIDI files, trims/fades the rendered
notes and writes KALDRO5.sfz and CREDITS.txt.

Standard library only, so the bank can be rebuilt on any machine with python3.

    bankgen.py notes  FIRST LAST STEP
    bankgen.py midi   OUT.mid NOTE VELOCITY HOLD_MS TAIL_MS
    bankgen.py trim   IN.wav OUT.wav
    bankgen.py sfz    OUT.sfz FIRST LAST STEP VELOCITY
    bankgen.py credits OUT.txt FIRST LAST STEP VELOCITY GAIN RATE TOOLS...
"""

import array
import struct
import sys
import wave

# --- note layout -----------------------------------------------------------------------------

def note_list(first, last, step):
    if first < 0 or last > 127 or first > last or step < 1 or (last - first) % step:
        raise SystemExit(f"bankgen: bad note layout {first}..{last} step {step}")
    return list(range(first, last + 1, step))


def hold_ms(note, first, last):
    """How long the key is held. Low strings ring for a long time, so they get a longer hold;
    the top of the keyboard dies away within a couple of seconds anyway. Linear from 10 s at
    the lowest sample to 3 s at the highest, whole milliseconds."""
    if last == first:
        return 6000
    return 10000 - (7000 * (note - first)) // (last - first)


def key_ranges(notes):
    """Each sample plays the keys nearest to it. Ranges are contiguous, do not overlap, and the
    outermost samples stretch to the ends of the MIDI range (0 and 127). When a key is exactly
    half way between two samples it goes to the lower one (only happens with an even step)."""
    ranges = []
    for i, n in enumerate(notes):
        lo = 0 if i == 0 else (notes[i - 1] + n) // 2 + 1
        hi = 127 if i == len(notes) - 1 else (n + notes[i + 1]) // 2
        ranges.append((lo, hi, n))
    return ranges


def sample_name(note):
    return f"piano_{note:03d}.flac"

# --- MIDI ------------------------------------------------------------------------------------

def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def write_midi(path, note, velocity, hold, tail):
    """Type-0 file, one channel: acoustic grand (bank 0, program 0), neutral controllers,
    note on at time 0, note off after `hold` ms, end of track `tail` ms later so the
    renderer keeps going through the release. 500 ticks per quarter at 120 bpm = 1 tick/ms."""
    ev = bytearray()
    ev += vlq(0) + bytes([0xFF, 0x51, 0x03]) + (500000).to_bytes(3, "big")
    ev += vlq(0) + bytes([0xB0, 0x00, 0x00])      # bank select MSB 0
    ev += vlq(0) + bytes([0xB0, 0x20, 0x00])      # bank select LSB 0
    ev += vlq(0) + bytes([0xC0, 0x00])            # program 0: acoustic grand piano
    ev += vlq(0) + bytes([0xB0, 0x07, 100])       # channel volume (GM default)
    ev += vlq(0) + bytes([0xB0, 0x0B, 127])       # expression
    ev += vlq(0) + bytes([0xB0, 0x0A, 64])        # pan centre
    ev += vlq(0) + bytes([0xB0, 0x40, 0])         # sustain pedal off
    ev += vlq(0) + bytes([0x90, note, velocity])
    ev += vlq(hold) + bytes([0x80, note, 0x40])
    ev += vlq(tail) + bytes([0xFF, 0x2F, 0x00])
    data = b"MThd" + struct.pack(">IHHH", 6, 0, 1, 500)
    data += b"MTrk" + struct.pack(">I", len(ev)) + bytes(ev)
    with open(path, "wb") as f:
        f.write(data)

# --- trimming --------------------------------------------------------------------------------

TAIL_THRESHOLD = 10     # 16-bit units, about -70 dBFS: below this the tail counts as silence
FADE_FRAMES = 4410      # 100 ms linear fade after the last audible frame, ends on exactly 0


def trim(src, dst):
    with wave.open(src, "rb") as w:
        ch, width, rate, frames = w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()
        if width != 2:
            raise SystemExit(f"bankgen: {src}: expected 16-bit audio")
        pcm = array.array("h")
        pcm.frombytes(w.readframes(frames))
    if sys.byteorder != "little":
        pcm.byteswap()
    n = len(pcm) // ch

    def frame_peak(i):
        return max(abs(pcm[i * ch + c]) for c in range(ch))

    # Leading silence: the renderer outputs exact zeros until the note starts, so the first
    # non-zero frame is where the attack begins.
    start = 0
    while start < n and frame_peak(start) == 0:
        start += 1
    if start == n:
        raise SystemExit(f"bankgen: {src}: rendered note is silent")

    last = n - 1
    while last > start and frame_peak(last) < TAIL_THRESHOLD:
        last -= 1
    if last + FADE_FRAMES >= n:
        raise SystemExit(f"bankgen: {src}: note still audible at the end of the render, "
                         "make the tail longer")

    end = last + FADE_FRAMES              # index of the final frame, which will be 0
    out = pcm[start * ch:(end + 1) * ch]
    base = (last - start) * ch
    for k in range(FADE_FRAMES + 1):
        g = (FADE_FRAMES - k) / FADE_FRAMES
        for c in range(ch):
            i = base + k * ch + c
            out[i] = int(round(out[i] * g))

    peak = max(max(out), -min(out))
    if sys.byteorder != "little":
        out.byteswap()
    with wave.open(dst, "wb") as w:
        w.setnchannels(ch)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(out.tobytes())
    print(f"{len(out) // ch / rate:6.2f} s  peak {peak:5d}  (trimmed {start} frames at the start)")

# --- text files ------------------------------------------------------------------------------

def write_sfz(path, first, last, step, velocity):
    notes = note_list(first, last, step)
    lines = [
        "// KALDRO5 Vessmor – acoustic piano bank",
        "// Generated by tools/make-bank/make-bank.sh; do not edit by hand, rerun the script.",
        f"// {len(notes)} samples, MIDI notes {first}..{last} every {step} semitones, "
        f"rendered at velocity {velocity}, 44.1 kHz 16-bit stereo FLAC.",
        "// Each sample plays the keys nearest to it; the lowest and highest samples are",
        "// stretched down to key 0 and up to key 127. Samples are one-shots: no loops.",
        "// See CREDITS.txt for the source and licence.",
        "",
    ]
    for lo, hi, key in key_ranges(notes):
        lines.append(f"<region> sample=samples/{sample_name(key)} lokey={lo} hikey={hi} pitch_keycenter={key}")
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


MIT_NOTICE = """\
 Copyright (c) 2000-2002, 2008 Frank Wen
 Copyright (c) 2008 Toby Smithe

 Permission is hereby granted, free of charge, to any person
 obtaining a copy of this software and associated documentation
 files (the "Software"), to deal in the Software without
 restriction, including without limitation the rights to use,
 copy, modify, merge, publish, distribute, sublicense, and/or sell
 copies of the Software, and to permit persons to whom the
 Software is furnished to do so, subject to the following
 conditions:

 The above copyright notice and this permission notice shall be
 included in all copies or substantial portions of the Software.

 THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND,
 EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES
 OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND
 NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT
 HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY,
 WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING
 FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR
 OTHER DEALINGS IN THE SOFTWARE.
"""


def write_credits(path, first, last, step, velocity, gain, rate, tools):
    notes = note_list(first, last, step)
    text = f"""\
KALDRO5 Vessmor - piano sample bank
===================================

Source
------
All samples in this folder were rendered from the "Fluid (R3) General MIDI
SoundFont" (FluidR3_GM.sf2) by Frank Wen, as shipped in the Debian package
fluid-soundfont-gm. Preset used: bank 0, program 0 (Acoustic Grand Piano).

Fluid R3 was released by its author under the MIT licence. Its copyright and
permission notice, which also covers these rendered samples, follows:

{MIT_NOTICE}
Fluid credits (from its README): "Fluid was constructed in part from samples
found in the public domain that I edited/cleaned/remixed/programmed and
largely from recordings of my own and in conjunction with the people below
who helped along the way: Suren M. Seron, Scott Hanan, Steve Aupperle,
Chris Gillman, Alex Taubr, Chris Prola, Andrew Klenk, Winfried Hubbe, Dylan,
Tim, Gort, Uros Katic, Ethan Winer."

How the samples were made
-------------------------
tools/make-bank/make-bank.sh in the KALDRO5 source tree rebuilds this whole
folder from scratch:

- One MIDI file per note, MIDI notes {first}..{last} every {step} semitones
  ({len(notes)} notes), velocity {velocity}. The key is held for 10 s at the
  lowest note down to 3 s at the highest, then released; the render continues
  through the release tail.
- Each note rendered offline with the FluidSynth command-line player at
  {rate} Hz, stereo, 32-bit float, reverb off, chorus off, one fixed master
  gain of {gain} for every note (no per-note normalising, so the keyboard keeps
  its natural balance).
- Converted to 16-bit without dither (SoX), leading silence removed so the
  attack starts at the first sample, the tail cut where it falls below about
  -70 dBFS and finished with a 100 ms linear fade so the file ends on zero.
- Encoded as 16-bit {rate} Hz stereo FLAC (flac -8).

KALDRO5.sfz maps every key 0..127 to the nearest sample (the lowest sample
also covers all keys below it, the highest all keys above it).

Tools: {", ".join(tools)}
"""
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)

# --- command line ----------------------------------------------------------------------------

def main(argv):
    if len(argv) < 2:
        raise SystemExit(__doc__)
    cmd, args = argv[1], argv[2:]
    if cmd == "notes":
        first, last, step = map(int, args)
        for n in note_list(first, last, step):
            print(n, hold_ms(n, first, last))
    elif cmd == "midi":
        path = args[0]
        note, velocity, hold, tail = map(int, args[1:])
        write_midi(path, note, velocity, hold, tail)
    elif cmd == "trim":
        trim(args[0], args[1])
    elif cmd == "sfz":
        write_sfz(args[0], *map(int, args[1:5]))
    elif cmd == "credits":
        first, last, step, velocity = map(int, args[1:5])
        write_credits(args[0], first, last, step, velocity, args[5], args[6], args[7:])
    else:
        raise SystemExit(f"bankgen: unknown command {cmd!r}\n{__doc__}")


if __name__ == "__main__":
    main(sys.argv)
