// The Reverb knob heard through the built module: the dry signal keeps its level at every setting, the
// reverb fades in and out without a step, and its tail is heard once the reverb's delays have passed.

#include "HostedSupport.h"

#include <gtest/gtest.h>

namespace
{
using kaldro5::hosting::HostedInstrument;
using kaldro5::hosting::MidiEvent;

constexpr double rate = 44100.0;
constexpr int blockSize = 256;
constexpr int key = 69;

struct HeldTone
{
    static void write (const juce::File& folder, const juce::File& bankFile)
    {
        ASSERT_TRUE (testaudio::writeAudioFile (folder.getChildFile ("a440.wav"),
                                                testaudio::makeSine (1, (int) (4.0 * rate), rate, 440.0, 0.5f), rate));
        bankFile.replaceWithText ("<region> sample=a440.wav lokey=60 hikey=80 pitch_keycenter=69\n");
    }
};

using ReverbOnATone = hostedtests::HostedBank<HeldTone>;

int at (double seconds)
{
    return (int) (seconds * rate);
}

// Renders the instrument as a host would, Reverb set to each stage's percent from its start on.
juce::AudioBuffer<float> renderStages (HostedInstrument& instrument,
                                       const std::vector<std::pair<double, float>>& stages,
                                       std::vector<std::pair<double, MidiEvent>> events)
{
    const auto reverb = instrument.findParameter ("Reverb")->id;
    double total = 0.0;
    for (const auto& stage : stages)
        total += stage.first;

    juce::AudioBuffer<float> out (2, at (total));
    double start = 0.0;

    for (const auto& [seconds, percent] : stages)
    {
        EXPECT_TRUE (instrument.setParameterNormalized (reverb, percent / 100.0));

        std::vector<std::pair<double, MidiEvent>> inStage;
        for (const auto& [time, event] : events)
            if (time >= start && time < start + seconds)
                inStage.push_back ({ time - start, event });

        const auto part = hostedtests::render (instrument, seconds, inStage, rate, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, at (start), part, ch, 0,
                          juce::jmin (part.getNumSamples(), out.getNumSamples() - at (start)));
        start += seconds;
    }

    return out;
}

float largestStep (const juce::AudioBuffer<float>& out, int from, int to)
{
    float largest = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = juce::jmax (1, from); i < to; ++i)
            largest = juce::jmax (largest, std::abs (out.getSample (ch, i) - out.getSample (ch, i - 1)));
    return largest;
}
} // namespace

TEST_F (ReverbOnATone, CrossingTheThresholdKeepsTheLevelAndMakesNoStep)
{
    // 0 % -> 1 % -> 0 % -> 1 % on a held tone; every stage lasts 0.4 s.
    const auto out = renderStages (*instrument, { { 0.4, 0.0f }, { 0.4, 1.0f }, { 0.4, 0.0f }, { 0.4, 1.0f } },
                                   { { 0.0, MidiEvent::noteOn (0, 0, key, 1.0f) } });

    const auto toneStep = largestStep (out, at (0.2), at (0.35));
    ASSERT_GT (toneStep, 0.01f);

    for (const auto crossing : { 0.4, 0.8, 1.2 })
    {
        SCOPED_TRACE ("crossing at " + std::to_string (crossing) + " s");
        const auto before = testaudio::rms (out, at (crossing - 0.1), at (0.1));
        const auto after = testaudio::rms (out, at (crossing + 0.05), at (0.1));
        EXPECT_NEAR (juce::Decibels::gainToDecibels (after / before), 0.0f, 0.1f);
        EXPECT_LE (largestStep (out, at (crossing) - blockSize, at (crossing + 0.05)), toneStep * 1.1f);
    }
}

TEST_F (ReverbOnATone, TheWetSignalIsHeardOnceTheReverbsDelaysHavePassed)
{
    // The note ends at 0.3 s, and its release by 0.48 s.
    const std::vector<std::pair<double, MidiEvent>> note { { 0.0, MidiEvent::noteOn (0, 0, key, 1.0f) },
                                                           { 0.3, MidiEvent::noteOff (0, 0, key) } };
    const auto dry = renderStages (*instrument, { { 1.0, 0.0f } }, note);
    ASSERT_EQ (dry.getMagnitude (at (0.5), at (0.5)), 0.0f);

    for (const auto percent : { 1.0f, 100.0f })
    {
        SCOPED_TRACE (std::to_string ((int) percent) + " %");
        ASSERT_TRUE (instrument->setupProcessing (rate, blockSize, 2)); // a fresh start, reverb cleared
        const auto wet = renderStages (*instrument, { { 1.0, percent } }, note);

        // The reverb's shortest delay is over 20 ms: until then the dry signal passes alone, at unity.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < at (0.02); ++i)
                ASSERT_EQ (wet.getSample (ch, i), dry.getSample (ch, i)) << "channel " << ch << ", sample " << i;

        auto difference = wet;
        for (int ch = 0; ch < 2; ++ch)
            difference.addFrom (ch, 0, dry, ch, 0, dry.getNumSamples(), -1.0f);

        const auto dryLevel = testaudio::rms (dry, at (0.1), at (0.2));
        const auto wetLevel = testaudio::rms (difference, at (0.1), at (0.2));
        EXPECT_GT (wetLevel, dryLevel * 0.0005f);
        EXPECT_LT (wetLevel, dryLevel * (percent < 50.0f ? 0.05f : 1.0f));
        // After the note: the reverb's tail alone.
        EXPECT_GT (testaudio::rms (wet, at (0.5), at (0.1)), percent < 50.0f ? 1e-7f : 1e-4f);
    }
}

TEST_F (ReverbOnATone, TurnedDownTheTailFadesOutAndIsNeverReplayed)
{
    const std::vector<std::pair<double, MidiEvent>> note { { 0.0, MidiEvent::noteOn (0, 0, key, 1.0f) },
                                                           { 0.3, MidiEvent::noteOff (0, 0, key) } };
    const auto dry = renderStages (*instrument, { { 0.8, 0.0f } }, note);
    ASSERT_TRUE (instrument->setupProcessing (rate, blockSize, 2));

    // 100 % until 0.2 s, then 0 %: within 20 ms and a block the output is the dry signal again, exactly.
    // Raised once everything is silent, the reverb starts from silence: the old tail never comes back.
    const auto out = renderStages (*instrument, { { 0.2, 100.0f }, { 0.4, 0.0f }, { 0.2, 100.0f } }, note);

    EXPECT_LE (largestStep (out, at (0.2) - blockSize, at (0.25)), largestStep (out, at (0.1), at (0.2)) * 1.1f);

    const auto settled = at (0.2 + 0.02) + blockSize;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = settled; i < at (0.6); ++i)
            ASSERT_EQ (out.getSample (ch, i), dry.getSample (ch, i)) << "channel " << ch << ", sample " << i;

    EXPECT_EQ (out.getMagnitude (at (0.6), at (0.2)), 0.0f);
}
