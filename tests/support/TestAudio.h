#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace testaudio
{
/** A scratch folder removed with everything in it when the object goes away. */
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();

    const juce::File& get() const noexcept { return folder; }
    juce::File file (const juce::String& relativePath) const { return folder.getChildFile (relativePath); }

    /** Writes text to a file below the folder (creating its folders) and returns it. */
    juce::File write (const juce::String& relativePath, const juce::String& text) const;

private:
    juce::File folder;
};

/** A buffer holding a sine at the given frequency and peak level. */
juce::AudioBuffer<float> makeSine (int numChannels, int numFrames, double sampleRate, double frequency,
                                   float level = 0.5f);

/** Writes the buffer as an audio file; the format follows the file's extension (.wav, .aiff, .flac, .ogg). */
bool writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                     int bitsPerSample = 16);

/** The bytes of a 16-bit PCM WAV file whose header states the given rate and frame count, holding
    dataFrames frames of silence (fewer than stated makes a header that overstates the audio).
*/
juce::MemoryBlock makeWavBytes (int numChannels, juce::uint32 sampleRate, juce::uint32 statedFrames,
                                juce::uint32 dataFrames);

/** A sampler sound answering the given notes, built from a generated sine (through an in-memory WAV,
    as the bank loader builds sounds from files).
*/
juce::SynthesiserSound::Ptr makeSineSound (int lowKey, int highKey, int rootKey, double frequency, double seconds = 2.0,
                                           double sampleRate = 44100.0, double releaseSeconds = 0.18);

/** The same sound as makeSineSound, for the engine's own voices (PooledSamplerVoice). */
juce::SynthesiserSound::Ptr makePooledSineSound (int lowKey, int highKey, int rootKey, double frequency,
                                                 double seconds = 2.0, double sampleRate = 44100.0,
                                                 double releaseSeconds = 0.18);

/** RMS over all channels of a stretch of the buffer. */
float rms (const juce::AudioBuffer<float>& buffer, int start = 0, int numSamples = -1);

/** The frequency of a periodic signal in one channel, estimated from its upward zero crossings with
    linear interpolation between samples.
*/
double estimateFrequency (const float* samples, int numSamples, double sampleRate);

/** The amplitude of one frequency in a stretch of samples (Goertzel), scaled so that a sine of peak
    level a gives about a.
*/
double toneAmplitude (const float* samples, int numSamples, double sampleRate, double frequency);

bool allFinite (const juce::AudioBuffer<float>& buffer);

/** Writes one track as a Standard MIDI File (times in ticks); false when the file cannot be written. */
bool writeMidiFile (const juce::File& file, juce::MidiMessageSequence track, int ticksPerQuarterNote = 480);
} // namespace testaudio
