#pragma once

#include "bank/DecodedSample.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

/** A region of the bank: the framework's sampler sound, but playing audio shared through the sample
    pool instead of a private float copy of it.

    It behaves as juce::SamplerSound built from the same reader with the same arguments: the same notes,
    root key, envelope and length rule (the file's stated length, cut to maxLengthSeconds).
*/
class PooledSamplerSound final : public juce::SynthesiserSound
{
public:
    PooledSamplerSound (const juce::String& soundName, std::shared_ptr<const DecodedSample> audio,
                        const juce::BigInteger& notes, int midiNoteForNormalPitch, double attackTimeSecs,
                        double releaseTimeSecs, double maxSampleLengthSeconds);

    const juce::String& getName() const noexcept { return name; }

    const DecodedSample& getAudio() const noexcept { return *audio; }

    /** Frames played before the voice stops by itself; the audio holds a few more. */
    int getLength() const noexcept { return length; }

    int getRootNote() const noexcept { return rootNote; }
    const juce::ADSR::Parameters& getEnvelope() const noexcept { return envelope; }

    bool appliesToNote (int midiNoteNumber) override;
    bool appliesToChannel (int midiChannel) override;

private:
    juce::String name;
    std::shared_ptr<const DecodedSample> audio;
    juce::BigInteger midiNotes;
    int rootNote;
    int length;
    juce::ADSR::Parameters envelope;

    JUCE_LEAK_DETECTOR (PooledSamplerSound)
};
