#pragma once

#include "bank/PooledSamplerSound.h"

/** Plays a PooledSamplerSound exactly as juce::SamplerVoice plays a juce::SamplerSound: the same pitch
    ratio, linear interpolation, velocity gain and envelope, sample for sample and bit for bit, whether the
    audio is held as integers or floats.

    Rendering reads the shared audio and nothing else: no allocation, no lock.
*/
class PooledSamplerVoice final : public juce::SynthesiserVoice
{
public:
    bool canPlaySound (juce::SynthesiserSound*) override;

    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int pitchWheel) override;
    void stopNote (float velocity, bool allowTailOff) override;

    void pitchWheelMoved (int newValue) override;
    void controllerMoved (int controllerNumber, int newValue) override;

    void renderNextBlock (juce::AudioBuffer<float>&, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

private:
    template<typename Sample>
    void render (const PooledSamplerSound& sound, const Sample* inL, const Sample* inR,
                 juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples);

    double pitchRatio = 0;
    double sourceSamplePosition = 0;
    float lgain = 0, rgain = 0;

    juce::ADSR adsr;

    JUCE_LEAK_DETECTOR (PooledSamplerVoice)
};
