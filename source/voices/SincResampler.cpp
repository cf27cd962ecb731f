#include "voices/SincResampler.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

/** The zeroth-order modified Bessel function of the first kind, by its series. */
double besselI0 (double x) noexcept
{
    double sum = 1.0, term = 1.0;

    for (int k = 1; k < 200 && term > sum * 1.0e-18; ++k)
    {
        const auto half = x / (2.0 * k);
        term *= half * half;
        sum += term;
    }

    return sum;
}

// The weights for one position, and their sums over each channel's frames. The weights come from the two
// tabulated rows around the position's fraction; eight lanes of partial sums, added at the end, let the
// compiler keep every lane in one vector. Built for the baseline processor and, where the processor has
// them, for 256-bit vectors with fused multiply-adds (chosen once, when the program loads).
template<bool stereo>
void interpolateRun (const float* table, int taps, int phases, int reachBefore, const float* left,
                     const float* right, double position, int windowStart, double step, int numSamples,
                     float* outLeft, float* outRight) noexcept
{
    for (int i = 0; i < numSamples; ++i, position += step)
    {
        const auto frame = (int) position;
        const auto row = (float) (position - frame) * (float) phases;
        const auto phase = std::min ((int) row, phases - 1);
        const auto t = row - (float) phase;

        const auto* a = table + phase * taps;
        const auto* b = a + taps;
        const auto* l = left + (frame - windowStart - reachBefore);
        const auto* r = stereo ? right + (frame - windowStart - reachBefore) : nullptr;

        float sumLeft[8] = {}, sumRight[8] = {};

        for (int j = 0; j < taps; j += 8)
        {
            for (int k = 0; k < 8; ++k)
            {
                const auto weight = a[j + k] + (b[j + k] - a[j + k]) * t;
                sumLeft[k] += weight * l[j + k];

                if constexpr (stereo)
                    sumRight[k] += weight * r[j + k];
            }
        }

        outLeft[i] = ((sumLeft[0] + sumLeft[4]) + (sumLeft[1] + sumLeft[5]))
                   + ((sumLeft[2] + sumLeft[6]) + (sumLeft[3] + sumLeft[7]));

        if constexpr (stereo)
            outRight[i] = ((sumRight[0] + sumRight[4]) + (sumRight[1] + sumRight[5]))
                        + ((sumRight[2] + sumRight[6]) + (sumRight[3] + sumRight[7]));
    }
}

#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__)
    #define KALDRO5_VECTOR_CLONES __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
#else
    #define KALDRO5_VECTOR_CLONES
#endif

KALDRO5_VECTOR_CLONES
void interpolateStereo (const float* table, int taps, int phases, int reachBefore, const float* left,
                        const float* right, double position, int windowStart, double step, int numSamples,
                        float* outLeft, float* outRight) noexcept
{
    interpolateRun<true> (table, taps, phases, reachBefore, left, right, position, windowStart, step, numSamples,
                          outLeft, outRight);
}

KALDRO5_VECTOR_CLONES
void interpolateMono (const float* table, int taps, int phases, int reachBefore, const float* left,
                      double position, int windowStart, double step, int numSamples, float* outLeft) noexcept
{
    interpolateRun<false> (table, taps, phases, reachBefore, left, nullptr, position, windowStart, step,
                           numSamples, outLeft, nullptr);
}
} // namespace

SincKernel::SincKernel (double cutoffToUse)
    : cutoff (std::clamp (cutoffToUse, 1.0e-3, 1.0)),
      taps ((int) std::ceil (baseTaps / cutoff / 8.0 - 1.0e-9) * 8),
      phases (std::max (64, (int) std::lround (basePhases * cutoff))),
      table ((size_t) ((phases + 1) * taps))
{
    const auto reachBefore = getReachBefore();

    for (int p = 0; p <= phases; ++p)
        for (int j = 0; j < taps; ++j)
            table[(size_t) (p * taps + j)] = (float) valueAt ((j - reachBefore) - (double) p / phases);
}

double SincKernel::valueAt (double t) const noexcept
{
    const auto half = taps / 2.0;

    if (std::abs (t) > half)
        return 0.0;

    // At the base cut-off the kernel is exactly 1 at 0 and 0 at every other whole frame.
    if (cutoff >= 1.0 && juce::exactlyEqual (t, std::round (t)))
        return juce::exactlyEqual (t, 0.0) ? 1.0 : 0.0;

    const auto x = pi * cutoff * t;
    const auto sinc = juce::exactlyEqual (x, 0.0) ? 1.0 : std::sin (x) / x;
    const auto ratio = t / half;
    const auto window = besselI0 (kaiserBeta * std::sqrt (std::max (0.0, 1.0 - ratio * ratio))) / besselI0 (kaiserBeta);
    return cutoff * sinc * window;
}

void SincKernel::interpolate (const float* left, const float* right, int windowStart, double position, double step,
                              int numSamples, float* outLeft, float* outRight) const noexcept
{
    if (right != nullptr)
        interpolateStereo (table.data(), taps, phases, getReachBefore(), left, right, position, windowStart, step,
                           numSamples, outLeft, outRight);
    else
        interpolateMono (table.data(), taps, phases, getReachBefore(), left, position, windowStart, step, numSamples,
                         outLeft);
}

//==============================================================================
SincKernels::SincKernels()
{
    const auto lowest = (int) std::ceil (std::log (fastestStep / baseStepMargin) / std::log (cutoffRatio));

    for (int k = 0; k <= lowest; ++k)
        kernels.push_back (std::make_unique<SincKernel> (std::pow (cutoffRatio, -k)));
}

const SincKernels& SincKernels::get()
{
    static const SincKernels instance;
    return instance;
}

const SincKernel& SincKernels::forStep (double step) const noexcept
{
    if (! (step > baseStepMargin))
        return *kernels.front();

    const auto k = (size_t) std::ceil (std::log (step / baseStepMargin) / std::log (cutoffRatio) - 1.0e-12);
    return *kernels[std::min (k, kernels.size() - 1)];
}

int SincKernels::getMostReachBefore() const noexcept
{
    return kernels.back()->getReachBefore();
}

int SincKernels::getMostReachAfter() const noexcept
{
    return kernels.back()->getReachAfter();
}
