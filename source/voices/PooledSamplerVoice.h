#pragma once

#include "voices/PooledSamplerSound.h"

/** Plays a PooledSamplerSound as juce::SamplerVoice plays a juce::SamplerSound: the same pitch ratio,
    linear interpolation, velocity gain and envelope, sample for sample, whether the audio is held as
    integers or floats. Unlike the framework's voice, its envelope runs at the output rate (so attack and
    release take their stated times at every host rate), it frees itself once its release has ended, and
    a note it hands over to another fades out over a few milliseconds instead of stopping dead.

    Rendering reads the shared audio and nothing else: no allocation, no lock.
*/
class PooledSamplerVoice final : public juce::SynthesiserVoice
{
public:
    /** How long a note taken over by another fades out. */
    static constexpr double handOverFadeSeconds = 0.005;

    bool canPlaySound (juce::SynthesiserSound*) override;

    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int pitchWheel) override;
    void stopNote (float velocity, bool allowTailOff) override;

    /** Called, on the audio thread, just before this sounding voice starts another note: its current note
        goes on alone for handOverFadeSeconds, fading to silence, beside the new one.
    */
    void handOver();

    void pitchWheelMoved (int newValue) override;
    void controllerMoved (int controllerNumber, int newValue) override;

    void renderNextBlock (juce::AudioBuffer<float>&, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

private:
    // Where a note is in its sample and envelope.
    struct Playback
    {
        const PooledSamplerSound* sound = nullptr;
        double pitchRatio = 0;
        double sourceSamplePosition = 0;
        float lgain = 0, rgain = 0;
        juce::ADSR adsr;

        // Only for a note that was handed over: samples until it is silent, and how far through its fade
        // it is (0..1). The fade's gain eases in and out (smoothstep), so it bends the output far less
        // than a note's own attack does.
        int fadeSamplesLeft = 0;
        float fadePhase = 0.0f;
        float fadeStep = 0.0f;
    };

    // Renders numSamples of the note; false once it has ended (its sample, its release or its fade).
    template<bool fading>
    static bool render (Playback&, juce::AudioBuffer<float>&, int startSample, int numSamples);

    template<bool fading, typename Sample>
    static bool render (Playback&, const Sample* inL, const Sample* inR, juce::AudioBuffer<float>&, int startSample,
                        int numSamples);

    void endNote();

    Playback note, fadingNote;

    JUCE_LEAK_DETECTOR (PooledSamplerVoice)
};
