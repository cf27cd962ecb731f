// The voices' kernel for reading between frames, against the windowed sinc it stands for, summed
// directly in double precision.

#include "voices/SincResampler.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// The Kaiser-windowed sinc, written out: cutoff × sinc (cutoff × t) × I0 (β √(1 − (t / half)²)) / I0 (β).
double windowedSinc (double t, double cutoff, double half, double beta)
{
    if (std::abs (t) > half)
        return 0.0;

    // I0 (x) = Σ ((x / 2)^k / k!)², to far beyond double precision.
    const auto i0 = [] (double x)
    {
        double sum = 0.0, root = 1.0;
        for (int k = 0; k < 60; ++k)
        {
            sum += root * root;
            root *= x / 2.0 / (k + 1);
        }
        return sum;
    };

    const auto x = juce::MathConstants<double>::pi * cutoff * t;
    const auto sinc = std::abs (x) < 1.0e-12 ? 1.0 : std::sin (x) / x;
    return cutoff * sinc * i0 (beta * std::sqrt (1.0 - (t / half) * (t / half))) / i0 (beta);
}
} // namespace

TEST (SincResampler, InterpolatesAsTheWindowedSincSummedDirectly)
{
    const auto kernels = SincKernels::acquire();
    juce::Random random (7);
    std::vector<float> left (16384), right (16384);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = random.nextFloat() * 2.0f - 1.0f;
        right[i] = random.nextFloat() * 2.0f - 1.0f;
    }

    // Steps slower and faster than the sample's rate, so kernels of every length are read.
    for (const auto step : { 0.23, 0.5, 1.0, 1.0884, 1.2, 1.5, 2.0, 3.9, 4.35, 8.0, 16.0, 32.0 })
    {
        const auto& kernel = kernels->forStep (step);
        SCOPED_TRACE ("step " + std::to_string (step) + ", cut-off " + std::to_string (kernel.getCutoff()));

        constexpr int windowStart = 1000, numSamples = 300;
        const auto start = windowStart + kernel.getReachBefore() + 0.37;
        std::vector<float> outLeft (numSamples), outRight (numSamples);
        kernel.interpolate (left.data() + windowStart, right.data() + windowStart, windowStart, start, step, numSamples,
                            outLeft.data(), outRight.data());

        double worst = 0.0;
        auto position = start;

        for (int i = 0; i < numSamples; ++i, position += step)
        {
            double expectedLeft = 0.0, expectedRight = 0.0;
            const auto frame = (int) position;

            for (int k = frame - kernel.getReachBefore(); k <= frame + kernel.getReachAfter(); ++k)
            {
                const auto weight =
                    windowedSinc (k - position, kernel.getCutoff(), kernel.getNumTaps() / 2.0, SincKernel::kaiserBeta);
                expectedLeft += weight * left[(size_t) k];
                expectedRight += weight * right[(size_t) k];
            }

            worst = std::max ({ worst, std::abs (outLeft[(size_t) i] - expectedLeft),
                                std::abs (outRight[(size_t) i] - expectedRight) });
        }

        // Full-scale noise, its frames up to ±1: the tabulated kernel is the formula to within its
        // interpolation between tabulated fractions and float rounding.
        EXPECT_LT (worst, 2.0e-5);
    }
}

TEST (SincResampler, PassesFramesThroughAtWholePositionsAndLowersItsCutoffForFasterSteps)
{
    const auto kernels = SincKernels::acquire();
    std::vector<float> frames (200);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = std::sin ((float) i * 0.7f) * 0.9f + 1.0e-3f * (float) i;

    const auto& base = kernels->forStep (1.0);
    EXPECT_EQ (base.getCutoff(), 1.0);

    std::vector<float> out (100);
    base.interpolate (frames.data(), nullptr, 0, 40.0, 1.0, 100, out.data(), nullptr);
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ (out[i], frames[i + 40]) << i;

    // Up to a little over one frame per sample the base kernel; then one cut off at or just below the
    // output's band, which keeps the tones in band and leaves their images behind.
    // Past four frames per sample, kernels half as long again cut off below the output's half rate, up to
    // the fastest step a voice plays; each fits the windows sized for the longest.
    for (const auto step : { 0.1, 1.0, 1.03, 1.04, 1.0884, 1.5, 2.0, 3.0, 4.0, 4.01, 4.35, 8.0, 16.0, 31.9, 32.0 })
    {
        const auto& kernel = kernels->forStep (step);
        const auto cutoff = kernel.getCutoff();
        SCOPED_TRACE ("step " + std::to_string (step));
        EXPECT_LE (kernel.getNumTaps(), SincKernels::mostTaps);

        const auto margin =
            step > SincKernels::longKernelsFrom ? SincKernels::longStepMargin : SincKernels::baseStepMargin;
        const auto baseTaps = step > SincKernels::longKernelsFrom ? SincKernel::baseTaps * SincKernels::longStretch
                                                                  : (double) SincKernel::baseTaps;
        EXPECT_GE (kernel.getNumTaps(), baseTaps / cutoff);

        if (step <= SincKernels::baseStepMargin)
        {
            EXPECT_EQ (cutoff, 1.0);
        }
        else
        {
            EXPECT_LE (cutoff * step, margin);
            EXPECT_GE (cutoff * step, margin / SincKernels::cutoffRatio);
        }
    }
}
