#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** Why a sample file gives no sound. */
enum class SampleProblem
{
    none,
    noDecoder,           // no known format takes the file by its extension, it cannot be opened, or its
                         // content does not decode
    noAudio,             // it decodes, but to no frames or to a rate that is not positive
    damagedLayout,       // its chunks run past the end of the file (damaged or cut short)
    overstatesAudio,     // its header states more audio than the file holds, or more than a sample may hold
    unsupportedChannels, // no channels, more than a sample may have, or chained streams that disagree
    unsupportedBitDepth, // an uncompressed file whose samples are not 8, 16, 24 or 32 bits wide
    unsupportedRate,     // a sample rate above what any recording uses
    unplayableLevels,    // it decodes to values that are not finite or lie far beyond full scale
    decoderFailed,       // its decoder raised an error while decoding it
    outOfMemory          // there was not enough memory to hold its audio
};

/** A reader on the file from the first known format that takes it by its extension, as the framework's
    manager opens one, but reading through a FailSafeInputStream: a read that fails ends the file for the
    decoder instead of leaving it reading nothing forever. Null when no format opens it.
*/
std::unique_ptr<juce::AudioFormatReader> openReader (juce::AudioFormatManager& formats, const juce::File& file);

/** True when a read of the file failed under a reader openReader made: what it decoded since is not the
    file's audio.
*/
bool readerHasFailed (const juce::AudioFormatReader& reader);

/** Opens a sample file for decoding with the first known format that can read it, as the bank loader
    does. Returns null, with the reason in problem, when the file cannot give a sound as far as its
    header and layout tell; the audio itself is checked once decoded (holdsPlayableLevels).
*/
std::unique_ptr<juce::AudioFormatReader> openSample (juce::AudioFormatManager& formats, const juce::File& file,
                                                     SampleProblem& problem);

/** Whether the first numSamples of every channel are finite and within +-16 (24 dB above full scale).
    A file that decodes to anything else gives no sound (SampleProblem::unplayableLevels).
*/
bool holdsPlayableLevels (const juce::AudioBuffer<float>& audio, int numSamples);

/** Decodes the reader's audio piece by piece and checks it with holdsPlayableLevels, for a caller that
    does not keep the audio; the loader checks the audio it decodes anyway. Integer formats always pass.
*/
bool decodesToPlayableLevels (juce::AudioFormatReader& reader);
