// The shipped piano's strings and soft pedal as a listener hears them through the built module: with the
// sustain pedal down a struck note rings in the strings around it, which a note held by its key alone
// does not; the ringing stops when the pedal lifts; with the pedal up only the strings of keys held down
// ring; the soft pedal makes the notes struck under it softer and darker.

#include "HostedSupport.h"
#include "LongSampleBank.h"
#include "Spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace
{
using kaldro5::hosting::MidiEvent;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int sustain = 64, soft = 67, resetAllControllers = 121;
constexpr int c4 = 60;

class ShippedStrings : public hostedtests::ShippedInstrument
{
protected:
    ShippedStrings() : ShippedInstrument (rate, blockSize) {}

    juce::AudioBuffer<float> play (double seconds, const std::vector<std::pair<double, MidiEvent>>& events)
    {
        EXPECT_TRUE (instrument->setupProcessing (rate, blockSize, 2));
        return hostedtests::render (*instrument, seconds, events, rate, blockSize);
    }
};

MidiEvent on (int key, int velocity)
{
    return MidiEvent::noteOn (0, 0, key, (float) velocity / 127.0f);
}

MidiEvent off (int key)
{
    return MidiEvent::noteOff (0, 0, key);
}

MidiEvent pedal (int controller, bool down)
{
    return MidiEvent::controller (0, 0, controller, down ? 1.0f : 0.0f);
}

double keyHz (int key)
{
    return 440.0 * std::exp2 ((key - 69) / 12.0);
}

// The strongest component within 25 cents of a key's pitch in the left channel from `from` for two
// seconds, in dB (Hann window).
double strongestAt (const juce::AudioBuffer<float>& out, double from, int key)
{
    const auto length = (int) (2.0 * rate);
    const auto magnitudes = spectrum::magnitudes (out.getReadPointer (0, (int) (from * rate)), length, 1 << 17);
    double strongest = 1.0e-30;

    for (size_t bin = 1; bin < magnitudes.size(); ++bin)
        if (std::abs (spectrum::cents ((double) bin * rate / (1 << 17), keyHz (key))) < 25.0)
            strongest = std::max (strongest, magnitudes[bin]);

    return 20.0 * std::log10 (strongest);
}

juce::AudioBuffer<float> difference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    juce::AudioBuffer<float> result (a);
    for (int channel = 0; channel < result.getNumChannels(); ++channel)
        result.addFrom (channel, 0, b, channel, 0, b.getNumSamples(), -1.0f);
    return result;
}
} // namespace

TEST_F (ShippedStrings, APedalledNoteRingsInTheStringsAroundItUntilThePedalLifts)
{
    // C4 struck at 0.1 s and let go at 0.3 s under the pedal, which lifts at 3 s; against C4 held by its
    // key until 3 s. Both notes, and their release sounds, are the same sample for sample.
    const auto pedalled = play (
        4.0,
        { { 0.05, pedal (sustain, true) }, { 0.1, on (c4, 100) }, { 0.3, off (c4) }, { 3.0, pedal (sustain, false) } });
    const auto held = play (4.0, { { 0.1, on (c4, 100) }, { 3.0, off (c4) } });

    for (const auto neighbour : { 57, 59, 61, 62, 63 })
    {
        SCOPED_TRACE (neighbour);
        EXPECT_GE (strongestAt (pedalled, 1.0, neighbour), strongestAt (held, 1.0, neighbour) + 6.0);
    }

    // A bloom under the note (25 to 35 dB under it over its first second), gone within half a second
    // of the dampers coming down.
    const auto strings = difference (pedalled, held);
    const auto firstSecond = [] (const juce::AudioBuffer<float>& out)
    { return testaudio::rms (out, (int) (0.1 * rate), (int) rate); };
    const auto under = juce::Decibels::gainToDecibels (firstSecond (held) / firstSecond (strings));
    EXPECT_GE (under, 25.0f);
    EXPECT_LE (under, 35.0f);
    EXPECT_GT (testaudio::rms (strings, (int) (2.5 * rate), (int) (0.5 * rate)), 1.0e-5f);
    EXPECT_LT (strings.getMagnitude ((int) (3.5 * rate), (int) (0.5 * rate)), 1.0e-6f);
}

TEST_F (ShippedStrings, WithThePedalUpOnlyTheStringsOfKeysHeldDownRing)
{
    // E4 and G4 held down; C4 struck and let go between them. What C4 adds, once its note and release
    // sound are over, is the ringing of the held keys' strings and no other.
    constexpr int e4 = 64, g4 = 67;
    const auto chord =
        play (4.0, { { 0.1, on (e4, 100) }, { 0.1, on (g4, 100) }, { 0.5, on (c4, 110) }, { 0.6, off (c4) } });
    const auto alone = play (4.0, { { 0.1, on (e4, 100) }, { 0.1, on (g4, 100) } });
    const auto added = difference (chord, alone);

    const auto weakestHeld = std::min (strongestAt (added, 1.8, e4), strongestAt (added, 1.8, g4));

    for (const auto free : { 62, 65, 69 })
    {
        SCOPED_TRACE (free);
        EXPECT_GE (weakestHeld, strongestAt (added, 1.8, free) + 20.0);
    }
}

TEST_F (ShippedStrings, TheSoftPedalMakesTheNotesStruckUnderItSofterAndDarker)
{
    const auto plain = play (1.5, { { 0.1, on (c4, 90) } });
    const auto softened = play (1.5, { { 0.05, pedal (soft, true) }, { 0.1, on (c4, 90) } });

    const auto from = (int) (0.1 * rate), length = (int) (1.0 * rate);
    const auto darker = spectrum::centroid (softened.getReadPointer (0, from), length, rate)
        / spectrum::centroid (plain.getReadPointer (0, from), length, rate);
    std::cout << "soft pedal at velocity 90: spectral centroid x" << darker << "\n";
    EXPECT_LE (darker, 0.92);

    // A note already sounding keeps its sound; once the pedal is up, notes start exactly as without it.
    EXPECT_LT (testaudio::firstDifference (play (1.5, { { 0.1, on (c4, 90) }, { 0.3, pedal (soft, true) } }), plain),
               0);
    EXPECT_LT (
        testaudio::firstDifference (
            play (1.5, { { 0.02, pedal (soft, true) }, { 0.05, pedal (soft, false) }, { 0.1, on (c4, 90) } }), plain),
        0);

    // Down from 64, as MIDI's switches are; Reset All Controllers lifts it.
    const auto softAt = [] (int value) { return MidiEvent::controller (0, 0, soft, (float) value / 127.0f); };
    EXPECT_LT (testaudio::firstDifference (play (1.5, { { 0.05, softAt (64) }, { 0.1, on (c4, 90) } }), softened), 0);
    EXPECT_LT (testaudio::firstDifference (play (1.5, { { 0.05, softAt (63) }, { 0.1, on (c4, 90) } }), plain), 0);
    EXPECT_LT (testaudio::firstDifference (play (1.5,
                                                 { { 0.02, pedal (soft, true) },
                                                   { 0.05, MidiEvent::controller (0, 0, resetAllControllers, 0.0f) },
                                                   { 0.1, on (c4, 90) } }),
                                           plain),
               0);
}

TEST_F (ShippedStrings, TheSoftPedalMakesNotesAsMuchQuieterAtEveryVelocity)
{
    // Played a quarter softer (a softer layer) and brought to half that velocity ratio's cost in dB
    // against the note struck without the pedal, whatever the bank's levels for the two velocities: a
    // double-precision figure from the velocities alone. Measured over the note's first second.
    for (const auto velocity : { 20, 40, 64, 90, 110, 127 })
    {
        SCOPED_TRACE (velocity);
        const auto plain = play (1.2, { { 0.1, on (c4, velocity) } });
        const auto softened = play (1.2, { { 0.05, pedal (soft, true) }, { 0.1, on (c4, velocity) } });

        const auto from = (int) (0.1 * rate), length = (int) (1.0 * rate);
        const auto change = juce::Decibels::gainToDecibels (testaudio::rms (softened, from, length)
                                                            / testaudio::rms (plain, from, length));
        const auto played = std::max (1.0, std::round (velocity * 0.75));
        const auto expected = 10.0 * std::log10 (played / velocity);
        const auto darker = spectrum::centroid (softened.getReadPointer (0, from), length, rate)
            / spectrum::centroid (plain.getReadPointer (0, from), length, rate);
        std::cout << "soft pedal at velocity " << velocity << ": " << change << " dB (expected " << expected
                  << "), spectral centroid x" << darker << "\n";

        EXPECT_NEAR (change, expected, 0.25);
    }
}
