#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <utility>
#include <vector>

/** The bank the streaming measurements play, in a session folder whose Resources/KALDRO5 holds it, so
    that a processor created with the session as its working directory finds it.

    The full run uses the sixteen-layer piano library that tools/piano-library/fetch.sh puts in
    .deps/piano-library (Ogg Vorbis, 48 kHz, 480 files, notes up to 26 s); without it, and in the quick
    run, a generated bank of long 16-bit WAV files.
*/
struct StreamingBank
{
    /** The library's bank when the library is there and asked for, else the generated one. Made once per
        process; the session folder is kept between runs.
    */
    static const StreamingBank& get (bool useLibrary);

    juce::String name;           // "piano library" or "generated"
    juce::File session;          // the working directory for processors
    juce::File bankFile;         // session/Resources/KALDRO5/KALDRO5.sfz
    std::int64_t pcm16Bytes = 0; // every sample file's audio as 16-bit PCM (two channels at most)
    std::vector<juce::File> files;
};

/** Where the piano library is expected, and whether it is there. */
juce::File pianoLibraryFolder();
bool pianoLibraryIsPresent();

/** A dense piece for the piano: pedalled arpeggios over the whole keyboard at every dynamic, with chords,
    as (seconds, message).
*/
std::vector<std::pair<double, juce::MidiMessage>> densePiece (double seconds);
