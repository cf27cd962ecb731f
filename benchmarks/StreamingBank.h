#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

/** The bank the streaming and polyphony measurements play, with a session folder whose Resources/KALDRO5
    holds it, so that a processor created with the session as its working directory finds it.

    The full run plays the shipped bank (ShippedBank): the sixteen-layer piano, 48 kHz Ogg Vorbis, notes
    up to 26 s, with release sounds. The quick run's streaming measurements play a generated bank of long
    16-bit WAV files instead, which holds whole in a moment.
*/
struct StreamingBank
{
    /** The shipped bank, or the generated one. Made once per process; the generated bank's session folder
        is kept between runs.
    */
    static const StreamingBank& get (bool shipped);

    /** The name the fresh processes are given: "shipped" or "generated". */
    static const StreamingBank& named (const std::string& name);

    juce::String name;           // "shipped" or "generated"
    juce::File session;          // the working directory for processors
    juce::File bankFile;         // session/Resources/KALDRO5/KALDRO5.sfz
    std::int64_t pcm16Bytes = 0; // every sample file's audio as 16-bit PCM (two channels at most)
    int numRegions = 0;
};

/** A dense piece for the piano: pedalled arpeggios over the whole keyboard at every dynamic, with chords,
    as (seconds, message). Every note ends (its key goes up) and the pedal goes up at the end of every
    four-second phrase, so that release sounds follow the notes.
*/
std::vector<std::pair<double, juce::MidiMessage>> densePiece (double seconds);
