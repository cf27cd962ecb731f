#!/usr/bin/env python3
"""Helper for make-bank.sh: writes the per-note MIDI files, shapes the rendered velocity layers of
each note into 16-bit WAV files and writes KALDRO5.sfz and CREDITS.txt.

Standard library only, so the bank can be rebuilt on any machine with python3.

    bankgen.py notes   FIRST LAST STEP
    bankgen.py midi    OUT.mid NOTE VELOCITY HOLD_MS TAIL_MS
    bankgen.py names   NOTE LAYERS
    bankgen.py shape   NOTE RATE CAP_MS RENDER_DIR OUT_DIR LAYERS
    bankgen.py sfz     OUT.sfz FIRST LAST STEP LAYERS
    bankgen.py credits OUT.txt FIRST LAST STEP LAYERS GAIN RATE CAP_MS TOOLS...

LAYERS is one argument: "LOVEL:HIVEL:RENDER_VELOCITY ..." from softest to loudest, covering 1..127.
"""

import array
import math
import sys
import wave

# --- layout ----------------------------------------------------------------------------------

def note_list(first, last, step):
    if first < 0 or last > 127 or first > last or step < 1 or (last - first) % step:
        raise SystemExit(f"bankgen: bad note layout {first}..{last} step {step}")
    return list(range(first, last + 1, step))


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


def parse_layers(text):
    """Velocity layers, softest first. They must cover velocities 1..127 without gaps or overlaps."""
    layers = []
    for item in text.split():
        lo, hi, render = map(int, item.split(":"))
        layers.append((lo, hi, render))
    expected = 1
    for lo, hi, render in layers:
        if lo != expected or hi < lo or hi > 127 or not 1 <= render <= 127:
            raise SystemExit(f"bankgen: bad velocity layers {text!r}")
        expected = hi + 1
    if expected != 128:
        raise SystemExit(f"bankgen: velocity layers {text!r} do not reach 127")
    return layers


def sample_name(note, render_velocity):
    return f"piano_{note:03d}_v{render_velocity:03d}"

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
    data = b"MThd" + (6).to_bytes(4, "big") + (0).to_bytes(2, "big") + (1).to_bytes(2, "big")
    data += (500).to_bytes(2, "big")
    data += b"MTrk" + len(ev).to_bytes(4, "big") + bytes(ev)
    with open(path, "wb") as f:
        f.write(data)

# --- shaping the rendered layers -------------------------------------------------------------

DECAY_DB = 60.0          # a note ends where it has fallen this far below its own peak ...
BLOCK_MS = 10            # ... judged on the peaks of blocks this long
FADE_MS = 250            # then a linear fade to exactly zero
LEVEL_WINDOW_MS = 1000   # the level that layers are matched on: RMS of the note's first second


def read_float_stereo(path):
    pcm = array.array("f")
    with open(path, "rb") as f:
        pcm.frombytes(f.read())
    if sys.byteorder != "little":
        pcm.byteswap()
    return pcm


def shape_layer(pcm, rate, cap_frames):
    """Cuts one rendered note: from its first non-zero frame to where it has decayed DECAY_DB below its
    peak (or to the cap), ending in a fade. Returns (frames as a flat stereo list, reached_decay)."""
    n = len(pcm) // 2
    start = 0
    while start < n and pcm[2 * start] == 0.0 and pcm[2 * start + 1] == 0.0:
        start += 1
    if start == n:
        raise SystemExit("bankgen: rendered note is silent")

    block = rate * BLOCK_MS // 1000
    peaks = []
    for b in range(start, n, block):
        seg = pcm[2 * b:2 * min(n, b + block)]
        peaks.append(max(max(seg), -min(seg)))
    floor = max(peaks) * 10.0 ** (-DECAY_DB / 20.0)
    last_block = max(i for i, p in enumerate(peaks) if p >= floor)
    end = min(n, start + (last_block + 1) * block)
    reached = True
    if end - start > cap_frames:
        end = start + cap_frames
        reached = False
    elif end == n:
        raise SystemExit("bankgen: note still sounding at the end of the render; render longer")

    frames = list(pcm[2 * start:2 * end])
    fade = min(len(frames) // 2, rate * FADE_MS // 1000)
    total = len(frames) // 2
    for k in range(fade + 1):
        i = total - 1 - fade + k
        if i < 0:
            continue
        g = (fade - k) / fade if fade else 0.0
        frames[2 * i] *= g
        frames[2 * i + 1] *= g
    return frames, reached


def rms(frames, rate):
    window = frames[:2 * (rate * LEVEL_WINDOW_MS // 1000)]
    return math.sqrt(sum(x * x for x in window) / len(window))


def to_int16(frames, gain):
    out = array.array("h")
    for x in frames:
        v = int(round(x * gain * 32768.0))
        if v > 32767 or v < -32768:
            raise SystemExit("bankgen: a layer clips; lower the render gain")
        out.append(v)
    return out


def write_wav(path, pcm16, rate):
    if sys.byteorder != "little":
        pcm16.byteswap()
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm16.tobytes())


def shape(note, rate, cap_ms, render_dir, out_dir, layers):
    """Shapes every layer of one note and sets their levels: each layer is scaled so that the RMS of its
    first second matches the loudest layer's. With the player's velocity gain on top, the level then
    rises smoothly with velocity while the tone changes from layer to layer."""
    cap_frames = rate * cap_ms // 1000
    shaped = []
    for lo, hi, render in layers:
        pcm = read_float_stereo(f"{render_dir}/{sample_name(note, render)}.raw")
        frames, reached = shape_layer(pcm, rate, cap_frames)
        shaped.append((render, frames, reached))

    reference = rms(shaped[-1][1], rate)
    for render, frames, reached in shaped:
        gain = reference / rms(frames, rate)
        pcm16 = to_int16(frames, gain)
        write_wav(f"{out_dir}/{sample_name(note, render)}.wav", pcm16, rate)
        peak = max(max(pcm16), -min(pcm16))
        seconds = len(frames) / 2 / rate
        print(f"  note {note:3d} vel {render:3d}  {seconds:5.2f} s{' (cap)' if not reached else '      '}"
              f"  gain {20 * math.log10(gain):+6.2f} dB  peak {20 * math.log10(max(peak, 1) / 32768):6.1f} dBFS")

# --- text files ------------------------------------------------------------------------------

MAX_STEP_DB = 1.4   # the softest velocities: keeps each step of level below 1.5 dB


def soft_curve_points(first_layer_hi):
    """Points of amp_velcurve_N for the softest layer. The player scales level by velocity / 127, so
    going from velocity 1 to 2 would jump 6 dB and 2 to 3 another 3.5 dB. The curve lifts the lowest
    velocities just enough that no step is larger than MAX_STEP_DB, and meets the straight line
    (gain = velocity / 127) at the first velocity where that line's own steps are small enough."""
    step = 10.0 ** (-MAX_STEP_DB / 20.0)
    join = next(v for v in range(1, 128) if v / (v + 1) >= step) + 1
    if join > first_layer_hi:
        raise SystemExit("bankgen: the softest layer is too narrow for its velocity curve")
    points = [(join, join / 127.0)]
    for v in range(join - 1, 0, -1):
        points.append((v, max(v / 127.0, points[-1][1] * step)))
    return sorted(points)


def write_sfz(path, first, last, step, layers):
    notes = note_list(first, last, step)
    curve = " ".join(f"amp_velcurve_{v}={g:.6f}" for v, g in soft_curve_points(layers[0][1]))
    layer_text = ", ".join(f"{lo}..{hi}" for lo, hi, _ in layers)
    lines = [
        "// KALDRO5 Vessmor – acoustic piano bank",
        "// Generated by tools/make-bank/make-bank.sh; do not edit by hand, rerun the script.",
        f"// {len(notes)} keys sampled, MIDI notes {first}..{last} every {step} semitones, "
        f"{len(layers)} velocity layers ({layer_text}),",
        "// 44.1 kHz 16-bit stereo FLAC. Each sample plays the keys nearest to it; the lowest and highest",
        "// samples are stretched down to key 0 and up to key 127. Samples are one-shots: no loops.",
        "// The softest layer's amp_velcurve points keep the lowest velocities from jumping in level.",
        "// See CREDITS.txt for the source and licence.",
    ]
    for lo, hi, key in key_ranges(notes):
        lines.append("")
        for index, (lovel, hivel, render) in enumerate(layers):
            extra = f" {curve}" if index == 0 else ""
            lines.append(f"<region> sample=samples/{sample_name(key, render)}.flac lokey={lo} hikey={hi} "
                         f"pitch_keycenter={key} lovel={lovel} hivel={hivel}{extra}")
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


MIT_NOTICE = """\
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


# The source piano's own tuning at each sampled key, in cents from equal temperament at A4 = 440 Hz: it is
# stretch-tuned, as concert grands are. Measured through the built instrument by the hosted test
# ShippedPiano.EveryRegionSoundsAtItsRootInTune (mean of the layers, which agree within 2.5 cents), which
# checks the bank against this table as CREDITS.txt prints it.
SOURCE_TUNING_CENTS = {
    21: -13, 24: -14, 27: -13, 30: -11, 33: -12, 36: -10, 39: -7, 42: -4, 45: -11, 48: -2,
    51: -3, 54: -2, 57: -3, 60: -4, 63: -3, 66: -3, 69: -2, 72: -1, 75: -1, 78: 1,
    81: -1, 84: 0, 87: 7, 90: 4, 93: 11, 96: 12, 99: 15, 102: 17, 105: 23, 108: 33,
}

NOTE_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]


def tuning_table(notes):
    if any(n not in SOURCE_TUNING_CENTS for n in notes):
        raise SystemExit("bankgen: the tuning table lacks a sampled key; measure it and add it")
    return "\n".join(f"  key {n:3d} ({NOTE_NAMES[n % 12]}{n // 12 - 1}): {SOURCE_TUNING_CENTS[n]:+d} cents" for n in notes)


def write_credits(path, first, last, step, layers, gain, rate, cap_ms, tools):
    notes = note_list(first, last, step)
    layer_lines = "\n".join(f"    velocities {lo:3d}..{hi:3d}: rendered at velocity {render}" for lo, hi, render in layers)
    text = f"""\
KALDRO5 Vessmor - piano sample bank
===================================

Source
------
All samples in this folder were rendered from the "MuseScore_General"
SoundFont (MuseScore_General_Full.sf2) by S. Christian Collins, as shipped in
the Debian package musescore-general-soundfont-lossless. Preset used: bank 0,
program 0 (Grand Piano), whose samples are the "Splendid Grand" (a Steinway
Model D recorded close-miked, made for the AKAI S5000; verified public domain),
edited by S. Christian Collins, with two recorded dynamics per key range.

The MuseScore_General SoundFont is released under the MIT licence (parts of it
public domain or CC0). Its notice, which also covers these rendered samples:

 MuseScore_General SoundFont: Adaptation for MuseScore_General
 Copyright (c) 2018-2021 S. Christian Collins
 Splendid Grand piano from AKAI S5000 (verified Public Domain)

{MIT_NOTICE}
How the samples were made
-------------------------
tools/make-bank/make-bank.sh in the KALDRO5 source tree rebuilds this whole
folder from scratch, byte for byte:

- MIDI notes {first}..{last} every {step} semitones ({len(notes)} keys), each in
  {len(layers)} velocity layers:
{layer_lines}
  One MIDI file per note and layer; the key stays down through all that is kept.
- Each note rendered offline with the FluidSynth command-line player at
  {rate} Hz, stereo, 32-bit float, reverb off, chorus off, master gain {gain}.
- Leading silence removed so the attack starts at the first sample. Each note
  ends where it has decayed 60 dB below its own peak, or after {cap_ms / 1000:g} s
  if it rings longer (the low strings), and finishes with a {FADE_MS} ms linear
  fade to silence. No loops.
- Levels: within each key, every layer is scaled so that the RMS of its first
  second matches the loudest layer's. The player scales each note by its
  velocity on top, so level rises smoothly with velocity and the tone changes
  from layer to layer. The softest layer carries an amp_velcurve that lifts
  velocities 1..5 slightly, so no velocity step is louder than 1.5 dB.
- Converted to 16-bit without dither and encoded as 16-bit {rate} Hz stereo
  FLAC (flac -8).

KALDRO5.sfz maps every key 0..127 to the nearest sampled key (the lowest sample
also covers all keys below it, the highest all keys above it) and every
velocity 1..127 to its layer.

Tuning
------
The source piano is stretch-tuned, as concert grands are: its bass sits a
little flat of equal temperament and its treble sharp. The samples keep that
tuning. Each sampled key, in cents from equal temperament at A4 = 440 Hz, as
measured through the instrument (below 100 Hz from the first partial above
100 Hz, the fundamentals of the lowest strings being too weak to measure):

{tuning_table(notes)}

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
            print(n)
    elif cmd == "midi":
        path = args[0]
        note, velocity, hold, tail = map(int, args[1:])
        write_midi(path, note, velocity, hold, tail)
    elif cmd == "shape":
        note, rate, cap_ms = map(int, args[:3])
        shape(note, rate, cap_ms, args[3], args[4], parse_layers(args[5]))
    elif cmd == "names":
        note = int(args[0])
        for lo, hi, render in parse_layers(args[1]):
            print(render, sample_name(note, render))
    elif cmd == "sfz":
        write_sfz(args[0], *map(int, args[1:4]), parse_layers(args[4]))
    elif cmd == "credits":
        first, last, step = map(int, args[1:4])
        write_credits(args[0], first, last, step, parse_layers(args[4]), args[5], int(args[6]), int(args[7]),
                      args[8:])
    else:
        raise SystemExit(f"bankgen: unknown command {cmd!r}\n{__doc__}")


if __name__ == "__main__":
    main(sys.argv)
