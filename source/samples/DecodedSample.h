#pragma once

#include "samples/SampleDecoding.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** One sample file's audio, decoded once and never changed afterwards, so that any number of sounds on
    any number of threads may read it without a lock.

    It holds what the framework's sampler sound would hold (the first two channels of the file, and four
    frames past its stated end, which the reader fills with silence), at the precision of the source: a
    file of integer samples 16 bits wide or narrower is held as 16-bit integers, anything else as 32-bit
    floats. Both give exactly the floats the framework's reader gives (see toFloat).
*/
class DecodedSample final
{
public:
    /** Frames held past the file's stated end; the sampler voice reads one frame ahead of its position. */
    static constexpr int paddingFrames = 4;

    /** Decodes the whole file the reader is open on. Allocates no more than the framework's sampler sound
        would for the same reader (half as much when the source is 16-bit), so the reader's stated length
        must already have been checked (openSample).
    */
    static std::shared_ptr<const DecodedSample> decode (juce::AudioFormatReader& reader);

    /** Opens the file with openSample and decodes it, applying every rule the bank loader applies to a
        sample; returns null when the file gives no sound, and why in problem when it is given. A decoder
        that throws, or memory that runs out, drops the file like any other problem: nothing escapes.
    */
    static std::shared_ptr<const DecodedSample> decodeFile (juce::AudioFormatManager& formats, const juce::File& file,
                                                            SampleProblem* problem = nullptr);

    /** The file's rate, its stated length in frames, and the channels held (one or two). */
    double getSourceSampleRate() const noexcept { return sourceSampleRate; }
    int getStatedFrames() const noexcept { return statedFrames; }
    int getNumFrames() const noexcept { return statedFrames + paddingFrames; }
    int getNumChannels() const noexcept { return numChannels; }

    /** True when the audio is held as 16-bit integers (getIntegerChannel), false when as floats
        (getFloatChannel).
    */
    bool holdsIntegers() const noexcept { return integers != nullptr; }

    const juce::int16* getIntegerChannel (int channel) const noexcept;
    const float* getFloatChannel (int channel) const noexcept;

    /** The bytes of audio held. */
    size_t getNumBytes() const noexcept;

    /** The float the framework's reader makes of a 16-bit integer sample: it widens the sample to the top
        of a 32-bit int and scales that by 1 / 0x7fffffff, which as a float is exactly 2^-31. Both steps
        are exact, so this single exact scaling gives the same bits.
    */
    static float toFloat (juce::int16 sample) noexcept { return (float) sample * (1.0f / 32768.0f); }
    static float toFloat (float sample) noexcept { return sample; }

private:
    DecodedSample (double sourceRate, int frames, int channels);

    static std::shared_ptr<const DecodedSample> decodeChecked (juce::AudioFormatManager&, const juce::File&,
                                                               SampleProblem&);

    bool readIntegers (juce::AudioFormatReader& reader);
    void readFloats (juce::AudioFormatReader& reader);

    double sourceSampleRate;
    int statedFrames;
    int numChannels;
    juce::HeapBlock<juce::int16> integers;
    juce::AudioBuffer<float> floats;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DecodedSample)
};
