// The shipped piano's strings and soft pedal as a listener hears them through the built module: with the
// sustain pedal down a struck note rings in the strings around it, which a note held by its key alone
// does not; the ringing stops when the pedal lifts; with the pedal up only the strings of keys held down
// ring; the soft pedal makes the notes struck under it softer and darker; a host preparing again at the
// same rate leaves the strings ringing. Generated banks show that what lies above the strings' rate does
// not fold onto them, and that each string is tuned as its region's string_tune says.

#include "HostedSupport.h"
#include "LongSampleBank.h"
#include "Spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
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

juce::AudioBuffer<float> joined (const juce::AudioBuffer<float>& first, const juce::AudioBuffer<float>& second)
{
    juce::AudioBuffer<float> result (first.getNumChannels(), first.getNumSamples() + second.getNumSamples());
    for (int channel = 0; channel < result.getNumChannels(); ++channel)
    {
        result.copyFrom (channel, 0, first, channel, 0, first.getNumSamples());
        result.copyFrom (channel, first.getNumSamples(), second, channel, 0, second.getNumSamples());
    }
    return result;
}

// A sample of seconds at sampleRate, faded in and out over 20 ms (raised cosines) so that its edges
// add nothing far from what it holds.
juce::AudioBuffer<float> faded (juce::AudioBuffer<float> audio, double sampleRate)
{
    const auto fade = (int) (0.02 * sampleRate), length = audio.getNumSamples();
    for (int i = 0; i < fade; ++i)
    {
        const auto gain = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * (i + 0.5) / fade));
        audio.applyGain (i, 1, gain);
        audio.applyGain (length - 1 - i, 1, gain);
    }
    return audio;
}

constexpr double sampleFileRate = 48000.0;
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

TEST_F (ShippedStrings, PreparingAgainAtTheSameRateLeavesTheStringsRinging)
{
    // A chord struck under the pedal and let go; at 1 s the host prepares again (same rate and block size)
    // without releasing first, as some do when their settings are reopened. What follows must be what
    // plays without that prepare, strings and all.
    const std::vector<std::pair<double, MidiEvent>> chord { { 0.05, pedal (sustain, true) },
                                                            { 0.1, on (c4, 100) },
                                                            { 0.1, on (64, 100) },
                                                            { 0.1, on (67, 100) },
                                                            { 0.3, off (c4) },
                                                            { 0.3, off (64) },
                                                            { 0.3, off (67) } };

    const auto run = [&] (bool prepareAgain)
    {
        EXPECT_TRUE (instrument->setupProcessing (rate, blockSize, 2));
        const auto before = hostedtests::render (*instrument, 1.0, chord, rate, blockSize);

        if (prepareAgain)
        {
            EXPECT_EQ (instrument->getComponent()->setActive (true), Steinberg::kResultOk);
        }

        return joined (before, hostedtests::render (*instrument, 1.5, {}, rate, blockSize));
    };

    const auto prepared = run (true);
    const auto straight = run (false);
    const auto afterPrepare = (int) (1.0 * rate);
    const auto lost = difference (prepared, straight);

    EXPECT_LT (testaudio::firstDifference (prepared, straight), 0)
        << "after the second prepare the output differs by "
        << juce::Decibels::gainToDecibels (testaudio::rms (lost, afterPrepare, (int) rate)
                                           / testaudio::rms (straight, afterPrepare, (int) rate))
        << " dB of what plays without it";

    // The strings were ringing there: without the pedal the same chord is another sound.
    const auto unpedalled = [&]
    {
        EXPECT_TRUE (instrument->setupProcessing (rate, blockSize, 2));
        auto events = chord;
        events.erase (events.begin());
        return hostedtests::render (*instrument, 2.5, events, rate, blockSize);
    }();
    EXPECT_GT (testaudio::rms (difference (straight, unpedalled), afterPrepare, (int) rate), 1.0e-4f);
}

//==============================================================================
namespace
{
// The strings under pure tones: each tone a sample of its own on a low key (at its root), every other key
// up to 108 a silent sample, so that every key has its string, tuned to equal temperament. Each tone
// comes in and goes smoothly, so that it rings the strings with nothing but itself.
const double toneFrequencies[] = { 3000.0, 3025.0, 4000.0, 8000.0, 9000.0 };
constexpr int firstToneKey = 21, lastKey = 108;

int toneKey (double frequency)
{
    const auto found = std::find (std::begin (toneFrequencies), std::end (toneFrequencies), frequency);
    EXPECT_NE (found, std::end (toneFrequencies));
    return firstToneKey + (int) (found - std::begin (toneFrequencies));
}

struct ToneStrings
{
    static void write (const juce::File& folder, const juce::File& bankFile)
    {
        juce::String text;

        for (const auto frequency : toneFrequencies)
        {
            const auto key = toneKey (frequency);
            const auto name = "tone" + juce::String (key) + ".wav";
            // A tenth of a second of silence first, so that the key's knock (as strong as the note's
            // first moments) is nothing, and the tone comes in smoothly.
            juce::AudioBuffer<float> tone (1, (int) (0.7 * sampleFileRate));
            tone.clear();
            tone.copyFrom (
                0, (int) (0.1 * sampleFileRate),
                faded (testaudio::makeSine (1, (int) (0.6 * sampleFileRate), sampleFileRate, frequency, 0.5f),
                       sampleFileRate),
                0, 0, (int) (0.6 * sampleFileRate));
            ASSERT_TRUE (testaudio::writeAudioFile (folder.getChildFile (name), tone, sampleFileRate, 32));
            text << "<region> sample=" << name << " lokey=" << key << " hikey=" << key << " pitch_keycenter=" << key
                 << "\n";
        }

        juce::AudioBuffer<float> silence (1, (int) (0.1 * sampleFileRate));
        silence.clear();
        ASSERT_TRUE (testaudio::writeAudioFile (folder.getChildFile ("silence.wav"), silence, sampleFileRate, 32));
        text << "<region> sample=silence.wav lokey=" << (toneKey (toneFrequencies[std::size (toneFrequencies) - 1]) + 1)
             << " hikey=" << lastKey << "\n";
        bankFile.replaceWithText (text);
    }
};

using StringsUnderTones = hostedtests::HostedBank<ToneStrings>;

// Renders a note struck with the pedal down and without it; their difference is the strings alone.
juce::AudioBuffer<float> stringsAlone (kaldro5::hosting::HostedInstrument& instrument, double hostRate, int key,
                                       double seconds)
{
    const auto play = [&] (bool withPedal)
    {
        EXPECT_TRUE (instrument.setupProcessing (hostRate, 256, 2)) << instrument.getLastError();
        std::vector<std::pair<double, MidiEvent>> events { { 0.02, on (key, 100) } };
        if (withPedal)
            events.push_back ({ 0.0, pedal (sustain, true) });
        return hostedtests::render (instrument, seconds, events, hostRate, 256);
    };

    return difference (play (true), play (false));
}

// The energy of the left channel within 100 Hz of a frequency, dB, from `from` for a second.
double bandDb (const juce::AudioBuffer<float>& out, double hostRate, double from, double centreHz)
{
    constexpr int fftSize = 1 << 18;
    const auto magnitudes =
        spectrum::magnitudes (out.getReadPointer (0, (int) (from * hostRate)), (int) hostRate, fftSize);
    double energy = 1.0e-300;

    for (size_t bin = 0; bin < magnitudes.size(); ++bin)
        if (std::abs ((double) bin * hostRate / fftSize - centreHz) <= 100.0)
            energy += magnitudes[bin] * magnitudes[bin];

    return 10.0 * std::log10 (energy);
}

struct FoldCase
{
    double hostRate;
    double toneHz; // above the strings' rate's half
    double foldHz; // where it folds: the strings' rate less the tone
};
} // namespace

TEST_F (StringsUnderTones, WhatLiesAboveTheStringsRateDoesNotRingThem)
{
    // The strings run at a quarter of 44.1 and 48 kHz and an eighth of 88.2 and 96 kHz. A tone that would
    // fold onto the strings' band rings them at least 40 dB less than a tone at the frequency it would
    // fold to. The strings' ring is measured once the tones are over (at 0.72 s).
    const FoldCase cases[] = { { 44100.0, 8000.0, 3025.0 },
                               { 48000.0, 8000.0, 4000.0 },
                               { 88200.0, 8000.0, 3025.0 },
                               { 96000.0, 9000.0, 3000.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.hostRate) + " Hz host, a tone at " + juce::String (c.toneHz) + " Hz");
        const auto real = stringsAlone (*instrument, c.hostRate, toneKey (c.foldHz), 2.0);
        const auto folding = stringsAlone (*instrument, c.hostRate, toneKey (c.toneHz), 2.0);

        // The real tone does ring the strings there, well above anything rounding leaves.
        EXPECT_GT (testaudio::rms (real, (int) (0.8 * c.hostRate), (int) c.hostRate), 1.0e-6f);

        const auto under = bandDb (real, c.hostRate, 0.8, c.foldHz) - bandDb (folding, c.hostRate, 0.8, c.foldHz);
        std::cout << "    " << c.hostRate << " Hz: a tone at " << c.toneHz << " Hz rings the strings near " << c.foldHz
                  << " Hz " << under << " dB less than a tone there\n";
        EXPECT_GE (under, 40.0);
    }
}

//==============================================================================
namespace
{
// Strings tuned by string_tune: silent samples on a few keys, each with its cents (the reader clamps them to
// ±100), and on key 70 a burst of noise that sets every open string ringing.
struct TunedKey
{
    int key;
    double written;  // string_tune as the bank writes it
    double expected; // cents from equal temperament the string rings at
};

const TunedKey tunedKeys[] = {
    { 33, -30.0, -30.0 }, { 45, -130.0, -100.0 }, { 60, 0.0, 0.0 }, { 84, 130.0, 100.0 }, { 105, 40.0, 40.0 }
};
constexpr int exciterKey = 70;

struct TunedStrings
{
    static void write (const juce::File& folder, const juce::File& bankFile)
    {
        juce::AudioBuffer<float> silence (1, (int) (0.1 * sampleFileRate));
        silence.clear();
        ASSERT_TRUE (testaudio::writeAudioFile (folder.getChildFile ("silence.wav"), silence, sampleFileRate, 32));

        juce::Random random (70);
        juce::AudioBuffer<float> noise (1, (int) (0.1 * sampleFileRate));
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (0, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));
        ASSERT_TRUE (testaudio::writeAudioFile (folder.getChildFile ("noise.wav"), faded (noise, sampleFileRate),
                                                sampleFileRate, 32));

        juce::String text;
        for (const auto& k : tunedKeys)
            text << "<region> sample=silence.wav lokey=" << k.key << " hikey=" << k.key
                 << " string_tune=" << juce::String (k.written, 1) << "\n";
        text << "<region> sample=noise.wav lokey=" << exciterKey << " hikey=" << exciterKey << "\n";
        bankFile.replaceWithText (text);
    }
};

using TunedStringBank = hostedtests::HostedBank<TunedStrings>;
} // namespace

TEST_F (TunedStringBank, EachStringRingsAtItsKeysPitchMovedByItsStringTune)
{
    // At 48 kHz (the instrument was first prepared at 44.1): the noise struck under the pedal, and each
    // string's pitch once it has gone, to a fraction of a cent.
    constexpr double hostRate = 48000.0;
    const auto play = [&] (bool withPedal)
    {
        EXPECT_TRUE (instrument->setupProcessing (hostRate, 256, 2)) << instrument->getLastError();
        std::vector<std::pair<double, MidiEvent>> events { { 0.05, on (exciterKey, 100) } };
        if (withPedal)
            events.push_back ({ 0.02, pedal (sustain, true) });
        return hostedtests::render (*instrument, 3.6, events, hostRate, 256);
    };
    const auto strings = difference (play (true), play (false));

    for (const auto& k : tunedKeys)
    {
        SCOPED_TRACE ("key " + juce::String (k.key) + ", string_tune=" + juce::String (k.written, 1));
        const auto expectedHz = 440.0 * std::exp2 ((k.key - 69) / 12.0 + k.expected / 1200.0);
        const auto measured = spectrum::strongestFrequencyNear (strings.getReadPointer (0, (int) (0.5 * hostRate)),
                                                                (int) (3.0 * hostRate), hostRate, expectedHz, 20.0);
        EXPECT_NEAR (spectrum::cents (measured, expectedHz), 0.0, 0.5) << "rings at " << measured << " Hz";
    }
}
