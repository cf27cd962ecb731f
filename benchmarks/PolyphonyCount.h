#pragma once

#include <ostream>

/** How many voices the dense piece (see densePiece) needs from the shipped bank, and what a smaller pool
    does to it.

    Three engines play the piece side by side, offline (every voice waits for its streamed frames, so no
    note ends early whatever the machine's load), event by event: one of 24 voices, one of the
    instrument's 64, and one of unlimitedVoices, which never runs out and so says how many voices each
    event starts (a note-on its note's sound; a key or the pedal going up the release sounds of the notes
    that end). Before every event, each engine's free voices are counted: an event that starts more voices
    than an engine has free makes the rest take over sounding ones, which is what a steal is.

    Prints key=value lines: notes and releases (the voices the piece starts for notes and for release
    sounds), blocks (of 256 frames at 48 kHz); then for each engine, with the prefix v24., v64. or all.,
    peak, p99 and p50 (the most voices sounding at once in a block: the largest, and the value that 99 %
    and half of the blocks do not exceed), over24 and over64 (the share of blocks in which more than 24,
    or 64, sounded at once), releasePeak (the most release sounds at once), stolenNotes and
    stolenReleases.
*/
void countPolyphony (double seconds, std::ostream& out);

inline constexpr int unlimitedVoices = 256;
