#include "RenderSubjects.h"

#include "Clocks.h"
#include "Fatal.h"
#include "ShippedBank.h"

#include "plugin/ParameterIds.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr int lowestNote = 36;
constexpr int noteSpacing = 2;
constexpr auto velocity = RenderSubjects::velocity;

// Well inside the shortest sample the notes play (over five seconds), so no voice ends mid-period.
constexpr double periodSeconds = 1.0;

int noteNumber (int index)
{
    return lowestNote + index * noteSpacing;
}

void setParameter (Kaldro5AudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// How alike two renderings of a channel are, whatever their gains: 1 when one is the other scaled.
double correlation (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;

    for (int i = 0; i < a.getNumSamples(); ++i)
    {
        const auto x = (double) a.getSample (channel, i), y = (double) b.getSample (channel, i);
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }

    return ab / std::sqrt (aa * bb + 1.0e-30);
}

int countActiveVoices (const juce::Synthesiser& synth)
{
    int active = 0;

    for (int i = 0; i < synth.getNumVoices(); ++i)
        active += synth.getVoice (i)->isVoiceActive() ? 1 : 0;

    return active;
}
} // namespace

RenderSubjects::RenderSubjects (Kaldro5AudioProcessor& p, double rate, int block, float reverbPercent)
    : processor (p),
      sampleRate (rate),
      blockSize (block),
      reverbOn (reverbPercent > 0.0f),
      periodBlocks ((int) std::ceil (periodSeconds * rate / block)),
      processorOut (2, block),
      frameworkOut (2, block),
      engineOut (2, block),
      floorOut (2, block)
{
    for (int i = 0; i < numNotes; ++i)
        chord.addEvent (juce::MidiMessage::noteOn (1, noteNumber (i), velocity), 0);

    processor.setPlayConfigDetails (0, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    setParameter (processor, ParameterIds::volumeDb, -6.0f);
    setParameter (processor, ParameterIds::reverbMix, reverbPercent);

    // The framework's synthesiser as any sampler built on it would set it up: the same voices, and the
    // framework's own sampler sounds made from the same files with the loader's settings.
    synth.setCurrentPlaybackSampleRate (sampleRate);

    for (int i = 0; i < processor.engine.synth.getNumVoices(); ++i)
        synth.addVoice (new juce::SamplerVoice());

    // Decoded once for every case: the sounds hold the samples at their own rate, whatever the case's.
    static const auto frameworkSounds =
        ShippedBank::get().makeFrameworkSounds (ShippedBank::get().regionsForVelocity (velocity));

    for (const auto& sound : frameworkSounds)
        synth.addSound (sound);

    reverb.setSampleRate (sampleRate);
    setUpFloor();
}

void RenderSubjects::setUpFloor()
{
    const auto& bank = ShippedBank::get();

    for (int i = 0; i < numNotes; ++i)
    {
        const auto note = noteNumber (i);

        // The framework's synthesiser holds one sound per region of this velocity, in bank order.
        const auto regionIndices = bank.regionsForVelocity (velocity);

        for (size_t s = 0; s < regionIndices.size(); ++s)
        {
            const auto r = regionIndices[s];
            const auto& region = bank.regions[r];

            if (note < region.lowKey || note > region.highKey)
                continue;

            auto* sound = dynamic_cast<juce::SamplerSound*> (synth.getSound ((int) s).get());
            requireThat (sound != nullptr && sound->getAudioData() != nullptr, "a region has no sampler sound");
            const auto& data = *sound->getAudioData();

            PlainMixer::Voice voice;
            voice.left = data.getReadPointer (0);
            voice.right = data.getReadPointer (data.getNumChannels() > 1 ? 1 : 0);
            voice.length = data.getNumSamples() - 4;
            voice.increment = std::pow (2.0, ((double) note - (double) region.rootKey) / 12.0)
                * bank.sourceSampleRates[r] / sampleRate;
            voice.gain = (float) velocity / 127.0f;
            mixer.addVoice (voice);
            break;
        }
    }

    requireThat (mixer.getNumSounding() == numNotes, "the plain loop did not find a sample for every note");
}

double RenderSubjects::renderProcessorPeriod()
{
    {
        const juce::ScopedLock sl (processor.engine.lock);
        processor.engine.synth.allNotesOff (0, false);
    }

    const auto start = threadCpuSeconds();

    for (int b = 0; b < periodBlocks; ++b)
        processor.processBlock (processorOut, b == 0 ? chord : nothing);

    return threadCpuSeconds() - start;
}

double RenderSubjects::renderFrameworkPeriod()
{
    return renderSynthesiserPeriod (synth, frameworkOut);
}

double RenderSubjects::renderEngineVoicesPeriod()
{
    return renderSynthesiserPeriod (processor.engine.synth, engineOut);
}

double RenderSubjects::renderSynthesiserPeriod (juce::Synthesiser& synthesiser, juce::AudioBuffer<float>& out)
{
    synthesiser.allNotesOff (0, false);

    const auto start = threadCpuSeconds();

    for (int b = 0; b < periodBlocks; ++b)
    {
        out.clear();
        synthesiser.renderNextBlock (out, b == 0 ? chord : nothing, 0, blockSize);

        if (reverbOn)
            reverb.processStereo (out.getWritePointer (0), out.getWritePointer (1), blockSize);
    }

    return threadCpuSeconds() - start;
}

double RenderSubjects::renderFloorPeriod()
{
    mixer.restart();

    const auto start = threadCpuSeconds();

    for (int b = 0; b < periodBlocks; ++b)
    {
        floorOut.clear();
        mixer.render (floorOut.getWritePointer (0), floorOut.getWritePointer (1), blockSize);
    }

    return threadCpuSeconds() - start;
}

void RenderSubjects::warmUpAndCheck()
{
    renderProcessorPeriod();

    // The processor sets its reverb from the mix on every block; the framework's gets the same settings.
    reverb.setParameters (processor.reverb.getParameters());

    renderFrameworkPeriod();

    if (! reverbOn)
    {
        renderEngineVoicesPeriod();

        // Our voices read between frames with a band-limited kernel, the framework's along a straight line:
        // the same notes in step, their highest partials clearer. The engine's block also holds the held
        // keys' open strings, which take up the voices' whole band below their rate (0.978 on the quieter
        // channel at 44.1 kHz).
        for (int ch = 0; ch < 2; ++ch)
            requireThat (correlation (engineOut, frameworkOut, ch) > 0.97,
                         "the engine's voices and the framework's did not play the same notes");
    }

    renderFloorPeriod();

    requireThat (countActiveVoices (processor.engine.synth) == numNotes,
                 "the processor's voices did not all sound to the end of the period");
    requireThat (countActiveVoices (synth) == numNotes,
                 "the framework's voices did not all sound to the end of the period");
    requireThat (mixer.getNumSounding() == numNotes,
                 "the plain loop's voices did not all sound to the end of the period");
    requireThat (processorOut.getMagnitude (0, blockSize) > 0.01f, "the processor rendered silence");
    requireThat (floorOut.getMagnitude (0, blockSize) > 0.01f, "the plain loop rendered silence");

    if (! reverbOn)
    {
        // The same notes, at the Volume's -6 dB (within 2 dB: a block of the processor also holds the strings
        // of the held keys ringing, and each voice's clearer partials).
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto gainDb = juce::Decibels::gainToDecibels (processorOut.getRMSLevel (ch, 0, blockSize)
                                                                / frameworkOut.getRMSLevel (ch, 0, blockSize));
            requireThat (correlation (processorOut, frameworkOut, ch) > 0.97 && std::abs (gainDb + 6.0f) < 2.0f,
                         "the processor and the framework's synthesiser did not play the same notes");
        }
    }
}
