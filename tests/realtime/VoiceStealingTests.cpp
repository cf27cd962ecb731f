// The engine's synthesiser steals voices without the heap; it must still choose exactly the voice the
// framework's synthesiser would, or notes would end differently from the sound users know.

#include "TestAudio.h"

#include "voices/RealtimeSynthesiser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
constexpr double sampleRate = 44100.0;

template<typename SynthType>
void setUp (SynthType& synth, int numVoices, const juce::Array<juce::SynthesiserSound::Ptr>& sounds)
{
    synth.setCurrentPlaybackSampleRate (sampleRate);

    for (int i = 0; i < numVoices; ++i)
        synth.addVoice (new juce::SamplerVoice());

    for (const auto& sound : sounds)
        synth.addSound (sound);
}

std::string describeVoices (const juce::Synthesiser& synth)
{
    std::string text;

    for (int i = 0; i < synth.getNumVoices(); ++i)
    {
        const auto* voice = synth.getVoice (i);
        text += std::to_string (voice->getCurrentlyPlayingNote()) + (voice->isKeyDown() ? "d" : "")
            + (voice->isSustainPedalDown() ? "s" : "") + (voice->isPlayingButReleased() ? "r" : "") + " ";
    }

    return text;
}

bool allVoicesBusy (const juce::Synthesiser& synth)
{
    for (int i = 0; i < synth.getNumVoices(); ++i)
        if (! synth.getVoice (i)->isVoiceActive())
            return false;

    return true;
}

/** Plays the same random walk of keys, pedal and rendering into both synthesisers, comparing every voice
    after every event and the sound of every block. Returns how many notes had to steal a voice.
*/
int playSideBySide (int numVoices, int pedalPercent)
{
    // Short sounds, so that some notes also end on their own and free their voices.
    const juce::Array<juce::SynthesiserSound::Ptr> sounds { testaudio::makeSineSound (0, 63, 48, 130.81, 0.3),
                                                            testaudio::makeSineSound (64, 127, 72, 523.25, 0.3) };
    juce::Synthesiser framework;
    RealtimeSynthesiser engine;
    setUp (framework, numVoices, sounds);
    setUp (engine, numVoices, sounds);

    juce::Random random (numVoices * 100 + pedalPercent);
    juce::AudioBuffer<float> frameworkOut (2, 256), engineOut (2, 256);
    juce::Array<int> keysDown;
    int steals = 0;
    bool pedalDown = false;

    for (int step = 0; step < 5000; ++step)
    {
        const auto choice = random.nextInt (100);

        // The pedal moves: a message that repeats its state changes nothing in the engine, where the
        // framework would let go of released notes again.
        if (choice < pedalPercent)
        {
            pedalDown = ! pedalDown;
            framework.handleSustainPedal (1, pedalDown);
            engine.handleSustainPedal (1, pedalDown);
        }
        else if (choice < pedalPercent + 35)
        {
            steals += allVoicesBusy (framework) ? 1 : 0;

            const auto note = 36 + random.nextInt (48);
            const auto velocity = 0.2f + random.nextFloat() * 0.8f;
            framework.noteOn (1, note, velocity);
            engine.noteOn (1, note, velocity);
            keysDown.add (note);
        }
        else if (choice < pedalPercent + 70)
        {
            if (keysDown.isEmpty())
                continue;

            const auto note = keysDown.removeAndReturn (random.nextInt (keysDown.size()));
            framework.noteOff (1, note, 0.0f, true);
            engine.noteOff (1, note, 0.0f, true);
        }
        else
        {
            const auto numSamples = 1 + random.nextInt (256);
            frameworkOut.clear();
            engineOut.clear();
            framework.renderNextBlock (frameworkOut, {}, 0, numSamples);
            engine.renderNextBlock (engineOut, {}, 0, numSamples);

            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ (std::memcmp (frameworkOut.getReadPointer (ch), engineOut.getReadPointer (ch),
                                        sizeof (float) * (size_t) numSamples),
                           0)
                    << "step " << step;
        }

        EXPECT_EQ (describeVoices (engine), describeVoices (framework)) << "step " << step;

        if (::testing::Test::HasFailure())
            break;
    }

    return steals;
}
} // namespace

TEST (VoiceStealing, ChoosesTheVoiceTheFrameworkChooses)
{
    // Two voices reach the choice between the two protected notes; the pedal, often pressed, keeps
    // lifted keys sounding beside released ones.
    for (const auto numVoices : { 2, 8, 24, 64 })
    {
        for (const auto pedalPercent : { 2, 20 })
        {
            SCOPED_TRACE (std::to_string (numVoices) + " voices, pedal " + std::to_string (pedalPercent) + " %");

            // The walk went through the stealing path many times, not just through free voices.
            EXPECT_GT (playSideBySide (numVoices, pedalPercent), 200);
        }
    }
}
