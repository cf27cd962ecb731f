// Taking the voices down to the strings' rate keeps what the strings can ring with and folds nothing onto
// them: a tone up to 0.38 of the low rate comes out at its level, one from 0.62 of it up (which would fold
// onto the strings' band) at least 60 dB under it, as the filter's double-precision design says; and
// however the samples arrive, the same windows come out.

#include "resonance/Decimator.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace
{
// A tone's amplitude after the filter, from its design in double precision.
double designedGain (int factor, double cyclesPerHighSample)
{
    const auto taps = Decimator::designLowpass (factor);
    std::complex<double> sum;
    for (size_t n = 0; n < taps.size(); ++n)
        sum += taps[n] * std::polar (1.0, -juce::MathConstants<double>::twoPi * cyclesPerHighSample * (double) n);
    return std::abs (sum);
}

// The amplitude of a frequency (cycles per sample) in a stretch, by projection on its sine and cosine.
double amplitudeAt (const std::vector<float>& x, size_t from, double cyclesPerSample)
{
    double c = 0.0, s = 0.0;
    for (size_t i = from; i < x.size(); ++i)
    {
        const auto phase = juce::MathConstants<double>::twoPi * cyclesPerSample * (double) i;
        c += x[i] * std::cos (phase);
        s += x[i] * std::sin (phase);
    }
    return 2.0 * std::hypot (c, s) / (double) (x.size() - from);
}
} // namespace

TEST (Decimator, KeepsTheStringsBandAndFoldsNothingOntoIt)
{
    for (const auto factor : { 2, 3, 4, 8 })
    {
        Decimator decimator;
        decimator.prepare (factor, 1);

        // Fractions of the low rate: kept, then (from 0.62) folding onto 1 - fraction; each made a whole
        // number of cycles over the stretch measured, so that the projection on it is exact.
        for (const auto roughly : { 0.01, 0.2, 0.38, 0.62, 0.727, 0.9, 1.3 })
        {
            constexpr int measured = 8192, skipped = 64, numDown = skipped + measured;
            const auto fraction = std::round (roughly * measured) / measured;
            SCOPED_TRACE (std::to_string (factor) + " × at " + std::to_string (fraction));
            decimator.clear (0);

            const auto highFrequency = fraction / factor; // cycles per high-rate sample
            std::vector<float> in ((size_t) (numDown * factor)), out ((size_t) numDown);
            for (size_t i = 0; i < in.size(); ++i)
                in[i] = (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * highFrequency * (double) i));

            // In uneven pieces, as chunks arrive.
            int done = 0, made = 0;
            for (int piece = 0; done < (int) in.size(); ++piece)
            {
                const auto n = std::min ((int) in.size() - done, 37 + 50 * (piece % 3));
                made += decimator.process (0, in.data() + done, n, done % factor, out.data() + made);
                done += n;
            }
            ASSERT_EQ (made, numDown);

            const auto lowFrequency = std::abs (fraction - std::round (fraction)); // where it lands
            const auto gain = amplitudeAt (out, skipped, lowFrequency) / 0.5;
            const auto designed = designedGain (factor, highFrequency);
            EXPECT_NEAR (juce::Decibels::gainToDecibels (gain, -300.0),
                         juce::Decibels::gainToDecibels (designed, -300.0), fraction < 0.5 ? 0.001 : 3.0);

            if (fraction < 0.5)
                EXPECT_NEAR (juce::Decibels::gainToDecibels (gain), 0.0, 0.02);
            else
                EXPECT_LT (juce::Decibels::gainToDecibels (gain, -300.0), -60.0);
        }
    }
}

TEST (Decimator, StreamsThatAddUpComeOutAddedUp)
{
    // The voices' sum less one key's share, each through its own stream: what is left is exactly the
    // other keys' share, sample for sample (the strings take a key's own share away this way).
    Decimator decimator;
    decimator.prepare (4, 2);
    juce::Random random (4);
    std::vector<float> sum (1024), share (1024), downSum (256), downShare (256);
    for (size_t i = 0; i < sum.size(); ++i)
    {
        share[i] = random.nextFloat() - 0.5f;
        sum[i] = share[i];
    }

    decimator.process (0, sum.data(), 1024, 0, downSum.data());
    decimator.process (1, share.data(), 1024, 0, downShare.data());
    EXPECT_EQ (downSum, downShare);

    // Given nothing more, a stream empties itself within its filter's length.
    EXPECT_FALSE (decimator.isSilent (1));
    decimator.process (1, nullptr, 4 * Decimator::tapsPerPhase, 0, downShare.data());
    EXPECT_TRUE (decimator.isSilent (1));
}
