#include "resonance/StringLoop.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586;

// The highest partial whose decay the loss filter matches as well as the fundamental's: high enough to set
// how much faster the upper partials die, low enough to lie well under the loop's Nyquist frequency.
constexpr int matchedPartial = 8;
constexpr double matchedPartialLimit = 0.3; // × the sample rate

// Finds x in [low, high] where the decreasing function f reaches target (to double precision).
template<typename Function>
double solveDecreasing (Function f, double target, double low, double high)
{
    for (int i = 0; i < 100; ++i)
    {
        const auto middle = 0.5 * (low + high);
        (f (middle) > target ? low : high) = middle;
    }

    return 0.5 * (low + high);
}

// |1 - p e^-jw|^2: the loss filter's gain at w is its gain at 0 Hz × (1 - p) over the root of this.
double poleDistanceSquared (double p, double w) noexcept
{
    return 1.0 - 2.0 * p * std::cos (w) + p * p;
}
} // namespace

double blockerPoleFor (double cutoff, double sampleRate) noexcept
{
    return std::exp (-twoPi * cutoff / sampleRate);
}

double stringDecayDbPerSecond (double frequency) noexcept
{
    return 4.0 * std::pow (std::max (frequency, 1.0) / 27.5, 0.2);
}

double allpassPhaseDelay (double coefficient, double w) noexcept
{
    const auto numerator = std::atan2 (-std::sin (w), coefficient + std::cos (w));
    const auto denominator = std::atan2 (-coefficient * std::sin (w), 1.0 + coefficient * std::cos (w));
    return (denominator - numerator) / w;
}

StringLoop designStringLoop (double frequency, double sampleRate)
{
    StringLoop loop;
    loop.frequency = frequency;
    loop.sampleRate = sampleRate;

    const auto w0 = twoPi * frequency / sampleRate;
    const auto period = sampleRate / frequency;

    // Loss per trip round the string, dB, at the fundamental and at a higher partial.
    const auto lossAt = [frequency] (double partialFrequency)
    { return stringDecayDbPerSecond (partialFrequency) / frequency; };

    const auto fundamentalLoss = lossAt (frequency);
    const auto partial =
        (int) std::floor (std::min (matchedPartial * frequency, matchedPartialLimit * sampleRate) / frequency);

    double pole = 0.0;

    if (partial >= 2)
    {
        // The pole whose extra loss at the partial, against the fundamental, is the decay curve's.
        const auto wp = w0 * partial;
        const auto wanted = std::pow (10.0, (lossAt (partial * frequency) - fundamentalLoss) / 10.0);
        const auto ratio = [w0, wp] (double p) { return poleDistanceSquared (p, wp) / poleDistanceSquared (p, w0); };
        pole = solveDecreasing ([&ratio] (double p) { return -ratio (p); }, -wanted, 0.0, 0.95);
    }

    loop.lossPole = (float) pole;

    // The line and the allpass make up what the loss filter's own delay at f0 leaves of the period; the
    // allpass takes between half a sample and one and a half, where it is smooth, or, high up where it can
    // delay that much no longer, between a fifth and 1.2.
    const auto lossDelay = std::atan2 (pole * std::sin (w0), 1.0 - pole * std::cos (w0)) / w0;
    const auto remaining = period - lossDelay;
    const auto shortest = w0 < 1.5 ? 0.5 : 0.2;
    loop.delaySamples = std::max (1, (int) std::floor (remaining - shortest));

    const auto fraction = remaining - loop.delaySamples;
    const auto allpass = solveDecreasing ([w0] (double c) { return allpassPhaseDelay (c, w0); }, fraction, -0.99, 0.99);
    loop.allpass = (float) allpass;

    // A ring dies by the trip's loss once per group delay round the loop (which, with the allpass, is not
    // quite the period).
    const auto cosine = std::cos (w0);
    const auto groupDelay = loop.delaySamples
        + (1.0 - allpass * allpass) / (1.0 + 2.0 * allpass * cosine + allpass * allpass)
        + (pole * cosine - pole * pole) / poleDistanceSquared (pole, w0);
    loop.tripSeconds = groupDelay / sampleRate;

    // Never more than unity at any frequency, or the loop could grow.
    const auto tripLoss = stringDecayDbPerSecond (frequency) * loop.tripSeconds;
    loop.lossGain = (float) std::min (std::pow (10.0, -tripLoss / 20.0) * std::sqrt (poleDistanceSquared (pole, w0)),
                                      (1.0 - 1.0e-6) * (1.0 - pole));

    return loop;
}

float StringLoop::lossGainWithDamping (double extraDbPerSecond) const noexcept
{
    return lossGain * (float) std::pow (10.0, -extraDbPerSecond * tripSeconds / 20.0);
}
