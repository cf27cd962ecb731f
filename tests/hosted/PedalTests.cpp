// The sustain pedal as a pianist's continuous pedal moves it, heard through the built module: the dampers
// follow its position, so a released note damps as always with the pedal at rest, rings on with it down,
// and in between decays the faster the further the pedal comes up; moving the pedal changes the decay of
// what still sounds. The bank's sample holds a constant level on the left channel and silence on the
// right, so that the left channel less the right (where the strings, alike in both, cancel) is the voices.

#include "HostedSupport.h"
#include "LongSampleBank.h"

#include "voices/SustainPedal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace
{
using kaldro5::hosting::MidiEvent;

constexpr double rate = 44100.0;
constexpr float sampleLevel = 0.5f;
constexpr int sustain = 64;

struct ConstantNote
{
    static void write (const juce::File& folder, const juce::File& bankFile)
    {
        juce::AudioBuffer<float> audio (2, (int) (8.0 * rate));
        audio.clear();
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (0, i, sampleLevel);
        ASSERT_TRUE (testaudio::writeAudioFile (folder.getChildFile ("level.wav"), audio, rate));
        bankFile.replaceWithText ("<region> sample=level.wav lokey=0 hikey=127 pitch_keycenter=127\n");
    }
};

using SustainBank = hostedtests::HostedBank<ConstantNote>;

// The note's level while its key holds it: the sample's, at full velocity, at the default Volume.
const float heldLevel = sampleLevel * juce::Decibels::decibelsToGain (-6.0f);

MidiEvent pedalAt (int value)
{
    return MidiEvent::controller (0, 0, sustain, (float) value / 127.0f);
}

// The voices' level around a moment: the mean of the left channel less the right over 20 ms.
float voicesAt (const juce::AudioBuffer<float>& out, double seconds)
{
    const auto centre = (int) (seconds * rate), half = (int) (0.01 * rate);
    double sum = 0.0;
    for (int i = centre - half; i < centre + half; ++i)
        sum += out.getSample (0, i) - out.getSample (1, i);
    return (float) (sum / (2 * half));
}

// A key struck at 0.1 s and let go at 0.3 s, with the pedal set first.
std::vector<std::pair<double, MidiEvent>> releasedUnder (std::optional<int> pedal)
{
    std::vector<std::pair<double, MidiEvent>> events;
    if (pedal.has_value())
        events.push_back ({ 0.05, pedalAt (*pedal) });
    events.push_back ({ 0.1, MidiEvent::noteOn (0, 0, 60, 1.0f) });
    events.push_back ({ 0.3, MidiEvent::noteOff (0, 0, 60) });
    return events;
}

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    return testaudio::firstDifference (a, b) < 0;
}
} // namespace

TEST_F (SustainBank, AReleasedNoteDecaysAsThePedalsPositionSays)
{
    const auto render = [this] (const std::vector<std::pair<double, MidiEvent>>& events)
    {
        EXPECT_TRUE (instrument->setupProcessing (rate, 256, 2));
        return hostedtests::render (*instrument, 1.5, events, rate, 256);
    };

    const auto withoutPedal = render (releasedUnder (std::nullopt));
    auto keyHeld = releasedUnder (127);
    keyHeld.pop_back();
    const auto heldByItsKey = render (keyHeld);

    // At rest (and a worn pedal resting a little above it), notes damp exactly as with no pedal at all;
    // fully down, a released note sounds exactly as one still held by its key.
    EXPECT_TRUE (sameSamples (render (releasedUnder (0)), withoutPedal));
    EXPECT_TRUE (sameSamples (render (releasedUnder (8)), withoutPedal));
    EXPECT_TRUE (sameSamples (render (releasedUnder (sustainpedal::dampedUpTo)), withoutPedal));
    EXPECT_TRUE (sameSamples (render (releasedUnder (127)), heldByItsKey));
    EXPECT_TRUE (sameSamples (render (releasedUnder (sustainpedal::liftedFrom)), heldByItsKey));
    EXPECT_EQ (voicesAt (withoutPedal, 1.3), 0.0f);
    EXPECT_NEAR (voicesAt (heldByItsKey, 1.3), heldLevel, 1e-6f);

    // In between, a second after the key went up, the level rises with the pedal, strictly between the
    // damped and the held note, by the decay the curve gives (a double-precision formula for it here).
    // Closer to the bottom, the note is gone within the second.
    float previous = 0.0f;

    for (const auto position : { 40, 50, 60, 70, 80, 90, 99 })
    {
        SCOPED_TRACE (position);
        const auto level = voicesAt (render (releasedUnder (position)), 1.3);
        const auto x = (position - 16.0) / 84.0;
        const auto dbPerSecond = 60.0 / 0.18 * (std::exp (-5.8 * x) - std::exp (-5.8)) / (1.0 - std::exp (-5.8));

        EXPECT_GT (level, previous);
        EXPECT_LT (level, heldLevel);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (level / heldLevel), -dbPerSecond, 0.05);
        previous = level;
    }
}

TEST_F (SustainBank, PressingThePedalAgainCatchesWhatStillSounds)
{
    // Down, the key let go; up to 60 half a second later (damping); down again at 1.0 s: the note keeps
    // what it had left then, and holds it.
    ASSERT_TRUE (instrument->setupProcessing (rate, 256, 2));
    auto events = releasedUnder (127);
    events.push_back ({ 0.5, pedalAt (60) });
    events.push_back ({ 1.0, pedalAt (127) });
    const auto out = hostedtests::render (*instrument, 2.5, events, rate, 256);

    const auto damping = sustainpedal::dampingDbPerSecond (60);
    const auto caught = heldLevel * juce::Decibels::decibelsToGain ((float) (-damping * 0.5));

    EXPECT_NEAR (voicesAt (out, 0.45), heldLevel, 1e-6f);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (voicesAt (out, 0.75) / heldLevel), -damping * 0.25, 0.05);
    EXPECT_NEAR (voicesAt (out, 1.2), caught, caught * 0.01f);
    EXPECT_NEAR (voicesAt (out, 2.4), caught, caught * 0.01f);
    EXPECT_LT (caught, heldLevel * 0.5f);
}

TEST_F (SustainBank, AHalfPedalAddsTheCurvesDecayToTheNoteAndToTheStrings)
{
    // The decay rate itself, against the curve written out in double precision here: the released note's
    // (the left channel less the right) from the ratio of its level at two moments, and the strings'
    // (the right channel, which the sample leaves silent) from how much faster they fall than with the
    // pedal fully down. Each window's mean bends an exponential by the same factor, so the ratios are
    // exact.
    const auto curve = [] (int position)
    {
        const auto x = (position - 16.0) / 84.0;
        return 60.0 / 0.18 * (std::exp (-5.8 * x) - std::exp (-5.8)) / (1.0 - std::exp (-5.8));
    };

    const auto render = [this] (int position)
    {
        EXPECT_TRUE (instrument->setupProcessing (rate, 256, 2));
        return hostedtests::render (*instrument, 1.6, releasedUnder (position), rate, 256);
    };

    const auto stringsAt = [] (const juce::AudioBuffer<float>& out, double seconds)
    {
        const auto start = (int) (seconds * rate), length = (int) (0.1 * rate);
        double sum = 0.0;
        for (int i = start; i < start + length; ++i)
            sum += (double) out.getSample (1, i) * out.getSample (1, i);
        return 10.0 * std::log10 (sum / length);
    };

    const auto fullyDown = render (127);
    const auto stringsEarly = 0.6, stringsLate = 1.1;
    const auto undampedStrings = stringsAt (fullyDown, stringsEarly) - stringsAt (fullyDown, stringsLate);

    for (const auto position : { 17, 20, 30, 40, 50, 60, 70, 80, 90, 99 })
    {
        SCOPED_TRACE (position);
        const auto out = render (position);
        const auto expected = curve (position);

        // Over as long as the note stays well above the point where its voice lets go (-100 dB).
        const auto early = 0.35, late = early + std::min (0.5, 60.0 / expected);
        const auto noteRate =
            juce::Decibels::gainToDecibels ((double) voicesAt (out, early) / voicesAt (out, late)) / (late - early);
        EXPECT_NEAR (noteRate, expected, 0.002 * expected + 0.01);

        if (position >= 50 && position <= 90)
        {
            const auto stringsRate = (stringsAt (out, stringsEarly) - stringsAt (out, stringsLate) - undampedStrings)
                / (stringsLate - stringsEarly);
            std::cout << "position " << position << ": note " << noteRate << " dB/s, strings " << stringsRate
                      << " dB/s, curve " << expected << " dB/s\n";
            EXPECT_NEAR (stringsRate, expected, 0.05 * expected);
        }
    }
}
