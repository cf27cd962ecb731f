// How clearly a voice plays its sample at another pitch or rate, heard through the built module: samples
// of one steady tone each (32-bit floats, so that the sample itself adds no noise), at 44.1 and 48 kHz,
// played at their root and transposed, by hosts at every usual rate. What comes out must be the tone at
// its recorded level and nothing else: no image of the tone, no alias, no noise from reading between
// frames.

#include "HostedSupport.h"

#include "Spectrum.h"
#include "voices/SincResampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace
{
using kaldro5::hosting::MidiEvent;

constexpr double toneLevel = 0.5;
constexpr double sampleSeconds = 2.0;

const double sampleRates[] = { 44100.0, 48000.0 };
const int semitoneSteps[] = { -12, -1, 0, 1, 12 };
const double outputTones[] = { 20.0, 200.0, 2000.0, 8000.0, 12500.0, 16000.0 };

constexpr int numSteps = (int) std::size (semitoneSteps);
constexpr int numTones = (int) std::size (outputTones);
constexpr int firstKey = 20;

// The key that plays a tone at an output pitch, transposed by semitones from a sample at its rate.
int keyFor (int rateIndex, int stepIndex, int toneIndex)
{
    return firstKey + (rateIndex * numSteps + stepIndex) * numTones + toneIndex;
}

// The tone the sample holds, so that the key sounds outputHz.
double recordedHz (double outputHz, int semitones)
{
    return outputHz * std::exp2 (-semitones / 12.0);
}

struct ToneRegions
{
    static void write (const juce::File& folder, const juce::File& bankFile)
    {
        juce::String text;

        for (int r = 0; r < (int) std::size (sampleRates); ++r)
        {
            for (int s = 0; s < numSteps; ++s)
            {
                for (int t = 0; t < numTones; ++t)
                {
                    const auto rate = sampleRates[r];
                    const auto hz = recordedHz (outputTones[t], semitoneSteps[s]);

                    // An octave down, a tone above what the sample's rate holds cannot be recorded.
                    if (hz > 0.45 * rate)
                        continue;

                    juce::AudioBuffer<float> audio (1, (int) (sampleSeconds * rate));
                    for (int i = 0; i < audio.getNumSamples(); ++i)
                        audio.setSample (
                            0, i, (float) (toneLevel * std::sin (juce::MathConstants<double>::twoPi * hz * i / rate)));

                    const auto key = keyFor (r, s, t);
                    const auto name = "tone" + juce::String (key) + ".wav";
                    ASSERT_TRUE (testaudio::writeAudioFile (folder.getChildFile (name), audio, rate, 32));
                    text << "<region> sample=" << name << " lokey=" << key << " hikey=" << key
                         << " pitch_keycenter=" << (key - semitoneSteps[s]) << "\n";
                }
            }
        }

        bankFile.replaceWithText (text);
    }
};

using ToneBank = hostedtests::HostedBank<ToneRegions>;

struct Heard
{
    double levelDb;    // the tone, against the recording's (at the default Volume of -6 dB)
    double spuriousDb; // the strongest component that is not the tone, against the tone
    double spuriousHz;
};

// The output's left channel from 0.1 s (past the attack) over a power of two of samples (about 0.7 s):
// the tone's amplitude projected at its exact frequency, and the spectrum outside the tone's main lobe.
Heard listen (const juce::AudioBuffer<float>& out, double hostRate, double toneHz)
{
    const auto start = (int) (0.1 * hostRate);
    int length = 1;
    while (length < (int) (0.65 * hostRate))
        length <<= 1;

    const auto* x = out.getReadPointer (0, start);
    double re = 0.0, im = 0.0, windowSum = 0.0;

    for (int i = 0; i < length; ++i)
    {
        const auto window = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (length - 1));
        const auto phase = juce::MathConstants<double>::twoPi * toneHz * i / hostRate;
        re += window * x[i] * std::cos (phase);
        im -= window * x[i] * std::sin (phase);
        windowSum += window;
    }

    const auto amplitude = 2.0 * std::hypot (re, im) / windowSum;
    const auto expected = toneLevel * juce::Decibels::decibelsToGain (-6.0);

    const auto magnitudes = spectrum::magnitudes (x, length, length);
    const auto toneBin = toneHz * length / hostRate;
    constexpr double mainLobe = 64.0; // bins either side where the window's own leakage lies
    double tone = 0.0, spurious = 1.0e-30, spuriousBin = 0.0;

    for (size_t bin = 0; bin < magnitudes.size(); ++bin)
    {
        if (std::abs ((double) bin - toneBin) <= mainLobe)
        {
            tone = std::max (tone, magnitudes[bin]);
        }
        else if (magnitudes[bin] > spurious)
        {
            spurious = magnitudes[bin];
            spuriousBin = (double) bin;
        }
    }

    return { 20.0 * std::log10 (amplitude / expected), 20.0 * std::log10 (spurious / tone),
             spuriousBin * hostRate / length };
}
} // namespace

TEST_F (ToneBank, EveryToneComesOutAtItsLevelWithNothingElseAtEveryRateAndPitch)
{
#if KALDRO5_SANITIZED_BUILD
    const double hostRates[] = { 44100.0, 192000.0 };
#else
    const double hostRates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
#endif

    for (const auto hostRate : hostRates)
    {
        ASSERT_TRUE (instrument->setupProcessing (hostRate, 512, 2));

        for (int r = 0; r < (int) std::size (sampleRates); ++r)
        {
            for (int s = 0; s < numSteps; ++s)
            {
                for (int t = 0; t < numTones; ++t)
                {
                    const auto semitones = semitoneSteps[s];
                    const auto toneHz = outputTones[t];

                    if (recordedHz (toneHz, semitones) > 0.45 * sampleRates[r])
                        continue;

                    SCOPED_TRACE (std::to_string ((int) toneHz) + " Hz, " + std::to_string (semitones)
                                  + " semitones from a " + std::to_string ((int) sampleRates[r])
                                  + " Hz sample, host at " + std::to_string ((int) hostRate) + " Hz");

                    const auto key = keyFor (r, s, t);
                    const auto out = hostedtests::render (
                        *instrument, 1.1,
                        { { 0.0, MidiEvent::noteOn (0, 0, key, 1.0f) }, { 0.86, MidiEvent::noteOff (0, 0, key) } },
                        hostRate, 512);
                    ASSERT_EQ (out.getMagnitude (out.getNumSamples() - 512, 512), 0.0f) << "the note did not end";
                    const auto heard = listen (out, hostRate, toneHz);

                    // Within a semitone of the root, under the 16-bit recordings' own noise floor; an octave
                    // away, still far under it.
                    const auto limit = std::abs (semitones) <= 1 ? -100.0 : -90.0;
                    EXPECT_LE (heard.spuriousDb, limit) << "strongest other component at " << heard.spuriousHz << " Hz";
                    EXPECT_NEAR (heard.levelDb, 0.0, 0.1);
                }
            }
        }
    }
}

namespace
{
// A 48 kHz recording of two steady tones, played far above its root: what the voice reads of it lies
// far above the output's band, and must be filtered away before it folds back.
constexpr double twoToneRate = 48000.0;
constexpr double lowToneHz = 1000.0, highToneHz = 3500.0, eachToneLevel = 0.25;
constexpr int twoToneRoot = 40;

struct TwoToneRegions
{
    static void write (const juce::File& folder, const juce::File& bankFile)
    {
        // Long enough to last the whole measurement four octaves up; held whole for every key.
        juce::AudioBuffer<float> audio (1, (int) (15.0 * twoToneRate));
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto t = juce::MathConstants<double>::twoPi * i / twoToneRate;
            audio.setSample (0, i, (float) (eachToneLevel * (std::sin (lowToneHz * t) + std::sin (highToneHz * t))));
        }

        ASSERT_TRUE (testaudio::writeAudioFile (folder.getChildFile ("twotone.wav"), audio, twoToneRate, 32));
        bankFile.replaceWithText (
            "<region> sample=twotone.wav lokey=0 hikey=127 pitch_keycenter=" + juce::String (twoToneRoot) + "\n");
    }
};

using TwoToneBank = hostedtests::HostedBank<TwoToneRegions>;

// The amplitude of the tone at hz in the stretch, projected through a Hann window at its exact frequency.
double projectedAmplitude (const float* x, int length, double hostRate, double hz)
{
    double re = 0.0, im = 0.0, windowSum = 0.0;

    for (int i = 0; i < length; ++i)
    {
        const auto window = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (length - 1));
        const auto phase = juce::MathConstants<double>::twoPi * hz * i / hostRate;
        re += window * x[i] * std::cos (phase);
        im -= window * x[i] * std::sin (phase);
        windowSum += window;
    }

    return 2.0 * std::hypot (re, im) / windowSum;
}
} // namespace

TEST_F (TwoToneBank, FarAboveItsRootANoteKeepsItsTonesInBandAndNothingElse)
{
    struct Case
    {
        int semitones;
        double hostRate;
    };

    // 4.35 frames per output sample (two octaves up, at 44.1 kHz), 8 and 16 (three and four octaves up,
    // at 48 kHz), and 32, the fastest a voice plays (five octaves up, at 48 kHz, where no tone is left in band).
    for (const auto& c : { Case { 24, 44100.0 }, Case { 36, 48000.0 }, Case { 48, 48000.0 }, Case { 60, 48000.0 } })
    {
        const auto transposition = std::exp2 (c.semitones / 12.0);
        const auto step = transposition * twoToneRate / c.hostRate;
        SCOPED_TRACE ("step " + std::to_string (step) + ", host at " + std::to_string ((int) c.hostRate) + " Hz");
        ASSERT_TRUE (instrument->setupProcessing (c.hostRate, 512, 2));

        const auto key = twoToneRoot + c.semitones;
        const auto out = hostedtests::render (
            *instrument, 1.1,
            { { 0.0, MidiEvent::noteOn (0, 0, key, 1.0f) }, { 0.86, MidiEvent::noteOff (0, 0, key) } }, c.hostRate,
            512);
        ASSERT_TRUE (testaudio::allFinite (out));

        // Over the same stretch as the tone tests above; at 32 frames per sample the note lasts 0.47 s.
        const auto start = (int) (0.1 * c.hostRate);
        int length = 1;
        while (length < (int) (0.65 * c.hostRate))
            length <<= 1;
        if (step > 16.5)
            length >>= 1;

        const auto* x = out.getReadPointer (0, start);
        const auto magnitudes = spectrum::magnitudes (x, length, length);
        const auto expected = eachToneLevel * juce::Decibels::decibelsToGain (-6.0);
        constexpr double mainLobe = 64.0;

        // The tones that land within the output's band, transposed: they, and nothing else, come out.
        std::vector<double> wanted;
        for (const auto hz : { lowToneHz * transposition, highToneHz * transposition })
            if (hz < 0.4 * c.hostRate)
                wanted.push_back (hz);

        // The tone the recording holds, at the output's level, measured the same way: what the rest is
        // held against (also where no tone is left in band).
        std::vector<float> reference ((size_t) length);
        for (int i = 0; i < length; ++i)
            reference[(size_t) i] =
                (float) (expected * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / c.hostRate));
        const auto referenceSpectrum = spectrum::magnitudes (reference.data(), length, length);
        const auto tone = *std::max_element (referenceSpectrum.begin(), referenceSpectrum.end());
        double spurious = 1.0e-30, spuriousBin = 0.0;

        for (const auto hz : wanted)
        {
            SCOPED_TRACE (std::to_string (hz) + " Hz");
            EXPECT_NEAR (20.0 * std::log10 (projectedAmplitude (x, length, c.hostRate, hz) / expected), 0.0, 0.1);
        }

        for (size_t bin = 0; bin < magnitudes.size(); ++bin)
        {
            const auto nearWanted = std::any_of (
                wanted.begin(), wanted.end(),
                [&] (double hz) { return std::abs ((double) bin - hz * length / c.hostRate) <= mainLobe; });

            if (! nearWanted && magnitudes[bin] > spurious)
            {
                spurious = magnitudes[bin];
                spuriousBin = (double) bin;
            }
        }

        EXPECT_LE (20.0 * std::log10 (spurious / tone), -90.0)
            << "strongest other component at " << spuriousBin * c.hostRate / length << " Hz";
    }
}

namespace
{
// One 44.1 kHz recording of a 440 Hz tone under every key, from roots anywhere an int reaches: each root
// answers one velocity of its own, at full gain.
const int farRoots[] = { INT_MIN, INT_MIN + 1, -1000, -300, -200, -128, -60,         0,      60,
                         67,      127,         128,   200,  300,  1000, INT_MAX - 1, INT_MAX };
constexpr double farRootRate = 44100.0, farRootToneHz = 440.0, farRootLevel = 0.5;

struct FarRootRegions
{
    static void write (const juce::File& folder, const juce::File& bankFile)
    {
        // Ten seconds: a note five octaves up still lasts the whole measurement.
        ASSERT_TRUE (testaudio::writeAudioFile (
            folder.getChildFile ("a440.wav"),
            testaudio::makeSine (1, (int) (10.0 * farRootRate), farRootRate, farRootToneHz, (float) farRootLevel),
            farRootRate, 32));

        juce::String text;
        for (size_t i = 0; i < std::size (farRoots); ++i)
        {
            const auto velocity = (int) i + 1;
            text << "<region> sample=a440.wav lokey=0 hikey=127 pitch_keycenter=" << farRoots[i]
                 << " lovel=" << velocity << " hivel=" << velocity << " amp_velcurve_" << velocity << "=1\n";
        }

        bankFile.replaceWithText (text);
    }
};

using FarRootBank = hostedtests::HostedBank<FarRootRegions>;
} // namespace

TEST_F (FarRootBank, EveryKeyFromAnyRootPlaysItsPitchOrNothingAndNeverCrashes)
{
    // Offline, so that nothing depends on the streamer keeping up.
    ASSERT_TRUE (
        instrument->setupProcessing (farRootRate, 512, 2, kaldro5::hosting::HostedInstrument::ProcessMode::offline));
    const auto fullLevel = farRootLevel * juce::Decibels::decibelsToGain (-6.0);
    int pitched = 0, silent = 0;

    for (size_t i = 0; i < std::size (farRoots); ++i)
    {
        for (int key = 0; key < 128; ++key)
        {
            const auto root = farRoots[i];
            SCOPED_TRACE ("key " + std::to_string (key) + ", root " + std::to_string (root));
            const auto velocity = (float) (i + 1) / 127.0f;
            const auto out = hostedtests::render (
                *instrument, 0.6,
                { { 0.0, MidiEvent::noteOn (0, 0, key, velocity) }, { 0.35, MidiEvent::noteOff (0, 0, key) } },
                farRootRate, 512);

            ASSERT_TRUE (testaudio::allFinite (out));
            ASSERT_LE (out.getMagnitude (0, out.getNumSamples()), (float) fullLevel * 1.1f);
            ASSERT_EQ (out.getMagnitude (out.getNumSamples() - 512, 512), 0.0f) << "the note did not end";

            // The step, in double: the distance between key and root fits no int at the extremes.
            const auto semitones = (double) key - (double) root;
            const auto step = std::exp2 (semitones / 12.0);
            const auto hz = farRootToneHz * step;

            if (step > SincKernels::fastestStep)
            {
                // Faster than any kernel band-limits: nothing.
                EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
                ++silent;
            }
            else if (hz >= 40.0 && hz <= 0.34 * farRootRate)
            {
                // Within reach: the tone at its pitch and level, from 0.05 s (past the attack) to 0.3 s.
                const auto* x = out.getReadPointer (0, (int) (0.05 * farRootRate));
                const auto length = (int) (0.25 * farRootRate);
                const auto measured = spectrum::strongestFrequencyNear (x, length, farRootRate, hz, 100.0);
                EXPECT_NEAR (spectrum::cents (measured, hz), 0.0, 2.0);
                EXPECT_NEAR (projectedAmplitude (x, length, farRootRate, hz) / fullLevel, 1.0, 0.01);
                ++pitched;
            }
        }
    }

    // Of the roots near the keyboard, the keys within five octaves up and three and a half down were heard
    // at their pitch; every key of the roots far below it, and the keys above those five octaves, not at all.
    EXPECT_GT (pitched, 300);
    EXPECT_GT (silent, 900);
}
