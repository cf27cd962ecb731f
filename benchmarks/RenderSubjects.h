#pragma once

#include "PlainMixer.h"

#include "plugin/Kaldro5AudioProcessor.h"

/** One render case played four ways on the same samples: through the processor's processBlock, through
    the framework's synthesiser (its own sampler sounds and voices) and reverb alone, through the engine's
    synthesiser (the pooled sounds and their voices) and the same reverb alone, and through the plain
    mixing loop. Each period strikes the same 24 notes at its first frame, so every voice sounds through
    every measured block.
*/
class RenderSubjects
{
public:
    // As many notes as a pedalled passage sounds at once most of the time (see the Polyphony section of
    // the README); the engine's further voices stay free.
    static constexpr int numNotes = 24;
    static constexpr juce::uint8 velocity = 100;

    RenderSubjects (Kaldro5AudioProcessor& processor, double sampleRate, int blockSize, float reverbPercent);

    /** Plays one period with each subject and stops the run unless all sound every note, and, with the
        reverb off, the processor sounds like the framework's synthesiser at its output gain and the engine's
        voices give the framework's samples bit for bit.
    */
    void warmUpAndCheck();

    // Each plays one period and returns the thread CPU seconds it took.
    double renderProcessorPeriod();
    double renderFrameworkPeriod();
    double renderEngineVoicesPeriod();
    double renderFloorPeriod();

    int getPeriodFrames() const noexcept { return periodBlocks * blockSize; }

private:
    void setUpFloor();
    double renderSynthesiserPeriod (juce::Synthesiser&, juce::AudioBuffer<float>& out);

    Kaldro5AudioProcessor& processor;
    double sampleRate;
    int blockSize;
    bool reverbOn;
    int periodBlocks;

    juce::Synthesiser synth;
    juce::Reverb reverb;
    PlainMixer mixer;

    juce::MidiBuffer chord, nothing;
    juce::AudioBuffer<float> processorOut, frameworkOut, engineOut, floorOut;
};
