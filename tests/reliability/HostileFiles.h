#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <vector>

/** Sample files as a careless or hostile bank might hold them, built byte by byte so that every field a
    decoder trusts can be made to lie.
*/
namespace hostile
{
/** A valid file in the format its extension names (.wav, .aiff, .flac, .ogg), holding a short sine. */
juce::MemoryBlock encode (const juce::String& extension, int numChannels = 1, int numFrames = 4410,
                          double sampleRate = 44100.0);

/** A 16-bit PCM AIFF whose COMM chunk states the given layout and whose SSND chunk holds dataFrames
    frames of silence (its chunk size tells the truth about what it holds).
*/
juce::MemoryBlock makeAiffBytes (int numChannels, juce::uint32 sampleRate, juce::uint32 statedFrames,
                                 juce::uint32 dataFrames);

/** A mono float WAV (32 or 64 bits a sample) holding exactly the given samples, whatever their values. */
juce::MemoryBlock makeFloatWavBytes (const std::vector<float>& samples, juce::uint32 sampleRate = 44100,
                                     int bitsPerSample = 32);

/** The first fraction of the bytes, as an interrupted copy leaves a file. */
juce::MemoryBlock truncated (const juce::MemoryBlock& bytes, double keptFraction);

/** The bytes with everything from `from` on replaced by reproducible noise. */
juce::MemoryBlock scrambled (const juce::MemoryBlock& bytes, size_t from);

/** The bytes with one field overwritten, little-endian or big-endian. */
juce::MemoryBlock withField (const juce::MemoryBlock& bytes, size_t offset, uint64_t value, int numBytes,
                             bool bigEndian = false);

/** A FLAC file whose stream header states numFrames (36 bits) instead of the frames it holds. */
juce::MemoryBlock withFlacLength (const juce::MemoryBlock& flac, uint64_t numFrames);

/** A FLAC file whose stream header states another sample rate (20 bits). */
juce::MemoryBlock withFlacSampleRate (const juce::MemoryBlock& flac, juce::uint32 sampleRate);

/** The file with one more chunk at its end, and its RIFF or FORM container grown to hold it: the first
    four characters of header as the chunk's id, then the stated length, then the rest of header (a LIST
    chunk's form type, a comment count) as the chunk's first bytes.
*/
juce::MemoryBlock withTrailingChunk (const juce::MemoryBlock& file, const char* header, juce::uint32 statedLength,
                                     bool bigEndian = false);

/** An Ogg file whose last page states the given granule position (checksum kept valid), which is where
    a reader learns the stream's length.
*/
juce::MemoryBlock withOggEndPosition (const juce::MemoryBlock& ogg, int64_t granulePosition);

/** The metadata of one FLAC file followed by the frames of another, as a bad splice leaves it. */
juce::MemoryBlock flacSplice (const juce::MemoryBlock& headerFrom, const juce::MemoryBlock& framesFrom);
} // namespace hostile
