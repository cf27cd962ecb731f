#pragma once

#include "samples/DecodedSample.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <utility>
#include <vector>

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

    /** Limits the sound to MIDI velocities low..high and, when curvePoints is not empty, shapes its gain
        by velocity: the points (velocity, gain), joined by straight lines, with 0 at velocity 0 and 1 at
        127 where the points say nothing. Without a call the sound answers every velocity and its gain is
        the velocity itself, as the framework's.
    */
    void setVelocityResponse (int low, int high, const std::vector<std::pair<int, float>>& curvePoints);

    bool appliesToVelocity (int midiVelocity) const noexcept
    {
        return lowVelocity <= midiVelocity && midiVelocity <= highVelocity;
    }

    /** The gain of a note struck at this velocity (0..1, as the synthesiser passes it). */
    float getGainForVelocity (float velocity) const noexcept;

    /** Makes this a release sound: it sounds when a note ends, not when one starts, quieter by
        decayDbPerSecond for each second the note was held.
    */
    void setTriggersOnRelease (float decayDbPerSecond) noexcept
    {
        releaseTrigger = true;
        releaseDecay = decayDbPerSecond;
    }

    bool triggersOnRelease() const noexcept { return releaseTrigger; }

    /** The gain of this release sound after a note held for heldSeconds (1 when that was no time at all). */
    float getReleaseGain (double heldSeconds) const noexcept;

    /** How loud it starts: the RMS (both channels, at gain 1) of its first frames, as many as a note plays
        in its first moments (framesPlayed), but no more than the first onsetSeconds of the recording.
    */
    float getOnsetLevel (double framesPlayed) const noexcept { return levels->getOnsetLevel (framesPlayed); }

    static constexpr double onsetSeconds = SampleLevels::onsetSeconds;

    /** Its recording's level: the RMS (both channels, at gain 1) of its first levelSeconds, or of as much
        of them as it holds before streaming. With the velocity gain, what the bank makes a velocity's level.
    */
    float getRecordedLevel() const noexcept { return levels->getRecordedLevel(); }

    static constexpr double levelSeconds = SampleLevels::levelSeconds;

private:
    juce::String name;
    std::shared_ptr<const DecodedSample> audio;
    juce::BigInteger midiNotes;
    int rootNote;
    int length;
    juce::ADSR::Parameters envelope;
    int lowVelocity = 0, highVelocity = 127;
    bool hasVelocityCurve = false;
    std::array<float, 128> gainForVelocity {};
    bool releaseTrigger = false;
    float releaseDecay = 0.0f;

    // The sample's own levels, measured once when it was decoded; a sound cut shorter than the audio it
    // holds measures its own.
    const SampleLevels* levels = nullptr;
    std::unique_ptr<const SampleLevels> ownLevels;

    JUCE_LEAK_DETECTOR (PooledSamplerSound)
};
