// The open strings measured as a listener would: each rings at the pitch it is tuned to and dies away as
// the piano's strings do, stays bounded whatever drives it, clears itself once silent (so nothing decays
// into denormals), and sounds the same however the samples are split into blocks. With no damper up the
// instrument plays exactly what its voices play.

#include "LongSampleBank.h"
#include "Spectrum.h"
#include "TestAudio.h"

#include "resonance/StringBank.h"
#include "voices/SampleEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
constexpr int key = 60;

// One string alone (on key 60's lane), tuned to frequency at rate, taking its input whole.
struct OneString
{
    OneString (double frequency, double rate)
    {
        std::array<std::optional<StringLoop>, StringBank::numKeys> loops {};
        loops[key] = designStringLoop (frequency, rate);
        bank.prepare (loops, block, rate);
        bank.setInputGain (key, 1.0f);
    }

    // Its output over seconds, given the input sample by sample (index → value).
    template<typename Input>
    std::vector<float> play (double seconds, double rate, Input input, int callSize = block)
    {
        std::vector<float> out ((size_t) (seconds * rate), 0.0f), in ((size_t) callSize);
        const std::array<const float*, StringBank::numKeys> noOwn {};

        for (size_t start = 0; start < out.size(); start += (size_t) callSize)
        {
            const auto n = (int) std::min ((size_t) callSize, out.size() - start);
            for (int i = 0; i < n; ++i)
                in[(size_t) i] = input (start + (size_t) i);
            bank.process (in.data(), noOwn, out.data() + start, n, (juce::int64) start);
        }

        return out;
    }

    static constexpr int block = 256;
    StringBank bank;
};

float impulse (size_t i)
{
    return i == 0 ? 1.0f : 0.0f;
}

double amplitudeDb (const std::vector<float>& out, double from, double rate, double frequency)
{
    return juce::Decibels::gainToDecibels (
        testaudio::toneAmplitude (out.data() + (int) (from * rate), (int) (0.5 * rate), rate, frequency), -400.0);
}
} // namespace

TEST (OpenStrings, EachStringRingsAtItsPitchAndDiesAwayAsThePianosStrings)
{
    // The strings' rates: the host's (at 44.1, 48, 32 and 176.4 kHz, say) divided by a whole number.
    for (const auto rate : { 11025.0, 12000.0, 16000.0, 22050.0 })
    {
        for (const auto frequency : { 27.5, 65.41, 261.63, 1046.5, 4186.0 })
        {
            if (frequency > 0.38 * rate)
                continue;

            SCOPED_TRACE (std::to_string (frequency) + " Hz at " + std::to_string (rate));
            OneString string (frequency, rate);
            const auto out = string.play (4.0, rate, impulse);

            // Its fundamental, to a tenth of a cent; its second partial, as on a piano string, a little sharp
            // of twice it.
            const auto fundamental =
                spectrum::strongestFrequencyNear (out.data() + (int) rate, (int) (2 * rate), rate, frequency, 50.0);
            EXPECT_NEAR (spectrum::cents (fundamental, frequency), 0.0, 0.1);

            if (2.0 * frequency < 0.15 * rate)
            {
                const auto second =
                    spectrum::strongestFrequencyNear (out.data(), (int) rate, rate, 2 * frequency, 50.0);
                EXPECT_GE (spectrum::cents (second, 2 * frequency), -0.5);
                EXPECT_LE (spectrum::cents (second, 2 * frequency), 10.0);
            }

            // Down by the decay the piano's strings have at that pitch (4 dB/s at 27.5 Hz, as the 0.2th
            // power of the frequency above it), over two seconds.
            const auto measured =
                (amplitudeDb (out, 1.0, rate, fundamental) - amplitudeDb (out, 3.0, rate, fundamental)) / 2.0;
            EXPECT_NEAR (measured, 4.0 * std::pow (frequency / 27.5, 0.2), 0.05 * measured);
        }
    }
}

TEST (OpenStrings, AStringStaysBoundedWhateverDrivesIt)
{
    constexpr double rate = 11025.0;

    for (const auto frequency : { 27.5, 261.63, 4186.0 })
    {
        SCOPED_TRACE (frequency);

        // Driven at its own pitch, for longer than it takes to settle: it can grow no further than a
        // loop losing its trip's share of the decay each period lets it (1 / (1 - g)).
        OneString string (frequency, rate);
        const auto drive = string.play (
            30.0, rate,
            [=] (size_t i)
            { return (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (double) i / rate); });
        const auto perTrip = std::pow (10.0, -4.0 * std::pow (frequency / 27.5, 0.2) / 20.0 / frequency);
        const auto peak = *std::max_element (drive.begin(), drive.end());
        EXPECT_LT (peak, 1.1 / (1.0 - perTrip));
        EXPECT_GT (peak, 0.5 / (1.0 - perTrip)); // and really does ring up

        // Full-scale noise: finite, and no louder than at its own pitch.
        juce::Random random (7);
        OneString noisy (frequency, rate);
        const auto noise = noisy.play (10.0, rate, [&random] (size_t) { return random.nextFloat() * 2.0f - 1.0f; });
        EXPECT_TRUE (std::all_of (noise.begin(), noise.end(), [] (float x) { return std::isfinite (x); }));
        EXPECT_LT (*std::max_element (noise.begin(), noise.end()), 1.1 / (1.0 - perTrip));
    }
}

TEST (OpenStrings, SilentStringsClearThemselvesSoNothingDecaysIntoDenormals)
{
    // Without flushing denormals to zero (the host's thread may not), a string struck once and then left
    // alone, with its damper up, rings down to silence; it never hands out a denormal, and once silent it
    // is cleared, its lines at zero.
    juce::FloatVectorOperations::disableDenormalisedNumberSupport (false);
    constexpr double rate = 16000.0;

    for (const auto frequency : { 27.5, 4186.0 })
    {
        SCOPED_TRACE (frequency);
        OneString string (frequency, rate);
        const auto seconds = 300.0 / (4.0 * std::pow (frequency / 27.5, 0.2)); // far beyond 1e-10
        const auto out = string.play (seconds, rate, impulse);

        EXPECT_TRUE (
            std::none_of (out.begin(), out.end(), [] (float x) { return std::fpclassify (x) == FP_SUBNORMAL; }));
        EXPECT_EQ (out.back(), 0.0f);
        string.bank.setInputGain (key, 0.0f);
        EXPECT_FALSE (string.bank.isAwake());
    }
}

TEST (OpenStrings, TheirSoundDoesNotDependOnHowTheSamplesAreSplit)
{
    // Notes, the sustain pedal and strings ringing with them, in blocks of 64 and of 333 frames.
    testaudio::ScratchFolder scratch;
    const auto bankFile = testaudio::writeLongSampleBank (scratch.get());
    const auto render = [&] (int blockSize)
    {
        SampleEngine engine;
        engine.headSeconds = DecodedSample::wholeFile;
        EXPECT_TRUE (engine.loadBank (bankFile));
        return testaudio::renderEngine (engine, testaudio::longSamplePerformance(), 4.0, 44100.0, blockSize);
    };

    EXPECT_EQ (testaudio::firstDifference (render (64), render (333)), -1);
}

TEST (OpenStrings, WithNoDamperUpTheInstrumentPlaysItsVoicesAlone)
{
    // Notes one at a time, each let go long before the next, the pedal never down: a key's own string
    // takes nothing from its own note, and no other string is open. The release tails included, what plays
    // is exactly what the voices play without any strings.
    testaudio::ScratchFolder scratch;
    const auto bankFile = testaudio::writeLongSampleBank (scratch.get());
    std::vector<testaudio::TimedMessage> events;

    for (int i = 0; i < 6; ++i)
    {
        events.push_back ({ 0.6 * i, juce::MidiMessage::noteOn (1, 30 + 11 * i, (juce::uint8) 100) });
        events.push_back ({ 0.6 * i + 0.3, juce::MidiMessage::noteOff (1, 30 + 11 * i) });
    }

    const auto render = [&] (bool openStrings)
    {
        SampleEngine engine;
        engine.openStrings = openStrings;
        engine.headSeconds = DecodedSample::wholeFile;
        EXPECT_TRUE (engine.loadBank (bankFile));
        return testaudio::renderEngine (engine, events, 4.0, 44100.0, 256);
    };

    const auto withStrings = render (true);
    EXPECT_GT (withStrings.getMagnitude (0, withStrings.getNumSamples()), 0.1f);
    EXPECT_EQ (testaudio::firstDifference (withStrings, render (false)), -1);
}
