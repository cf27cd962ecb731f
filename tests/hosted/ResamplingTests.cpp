// How clearly a voice plays its sample at another pitch or rate, heard through the built module: samples
// of one steady tone each (32-bit floats, so that the sample itself adds no noise), at 44.1 and 48 kHz,
// played at their root and transposed, by hosts at every usual rate. What comes out must be the tone at
// its recorded level and nothing else: no image of the tone, no alias, no noise from reading between
// frames.

#include "HostedSupport.h"

#include "Spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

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
