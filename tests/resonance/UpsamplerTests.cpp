// Bringing the strings' sound up to the host's rate adds nothing of its own: a tone below 0.3 of the low
// rate comes out at its level, and everything else (the images of the low rate) at least 75 dB under it.

#include "Spectrum.h"

#include "resonance/Upsampler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

TEST (Upsampler, PassesTonesAndLeavesNoImages)
{
    constexpr double lowRate = 16000.0;

    for (const auto factor : { 2, 3, 6, 12 })
    {
        Upsampler upsampler;
        upsampler.prepare (factor);

        for (const auto fraction : { 0.01, 0.1, 0.2, 0.3 })
        {
            SCOPED_TRACE (std::to_string (factor) + " × at " + std::to_string (fraction));
            upsampler.reset();

            const auto frequency = fraction * lowRate;
            const auto highRate = lowRate * factor;
            std::vector<float> out;

            for (int i = 0; i < (int) lowRate; ++i)
            {
                upsampler.push (
                    (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * frequency * i / lowRate)));
                for (int phase = 0; phase < factor; ++phase)
                    out.push_back (upsampler.next (phase));
            }

            // Half a second from the middle, past the filter's start.
            const auto length = (int) (0.5 * highRate);
            const auto* x = out.data() + (int) (0.25 * highRate);
            int fftSize = 1;
            while (fftSize < length)
                fftSize <<= 1;

            const auto magnitudes = spectrum::magnitudes (x, length, fftSize);
            const auto binOf = [&] (double hz) { return (size_t) std::lround (hz * fftSize / highRate); };
            const auto tone = *std::max_element (magnitudes.begin() + (long) binOf (frequency) - 3,
                                                 magnitudes.begin() + (long) binOf (frequency) + 4);

            // The images lie a whole low rate away from the tone, or further; everything more than a tenth of
            // the low rate from it is measured (closer, the window's own skirts would be).
            double strongestElse = 0.0;
            for (size_t bin = 0; bin < magnitudes.size(); ++bin)
                if (std::abs ((double) bin * highRate / fftSize - frequency) > 0.1 * lowRate)
                    strongestElse = std::max (strongestElse, magnitudes[bin]);

            EXPECT_LT (20.0 * std::log10 (strongestElse / tone), -75.0);

            const auto amplitude = std::sqrt (
                2.0 * std::accumulate (x, x + length, 0.0, [] (double s, float v) { return s + (double) v * v; })
                / length);
            EXPECT_NEAR (juce::Decibels::gainToDecibels (amplitude / 0.5), 0.0, fraction <= 0.2 ? 0.05 : 0.5);
        }
    }
}

TEST (Upsampler, AtOneTimesPassesEverySampleThrough)
{
    Upsampler upsampler;
    upsampler.prepare (1);

    for (const auto x : { 0.25f, -1.0f, 3.5f })
    {
        upsampler.push (x);
        EXPECT_EQ (upsampler.next (0), x);
    }
}
