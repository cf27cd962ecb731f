/*
 * Builds a windowed-sinc low-pass once, splits it into one short filter per output phase, and runs
 * those filters over a short history of input samples. Call prepare first; then each push is
 * followed by next for phases 0 to factor - 1, which only read the history. With a factor of 1 the
 * history and filters are bypassed and the last sample is handed back.
 */
#include "resonance/Upsampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr double pi = 3.141592653589793;

// The cut-off, as a fraction of the low rate, and the Kaiser window's shape for about 75 dB: the
// transition band runs from 0.3 to 0.5 of the low rate, so images (above 0.5) are all in the stop band.
constexpr double cutoff = 0.4;
constexpr double kaiserBeta = 7.3;

// The zeroth-order modified Bessel function of the first kind, by its power series.
double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;

    for (int k = 1; k < 50; ++k)
    {
        // Each term comes from the one before, so no factorial or large power is formed; at x =
        // 7.3 the terms shrink once k passes 3.65.
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;

        if (term < sum * 1.0e-17)
            break;
    }

    return sum;
}
} // namespace

std::vector<double> Upsampler::designLowpass (int factor)
{
    const auto length = factor * tapsPerPhase;
    // The taps are symmetric about this point, so the filter delays by that many high-rate
    // samples: 47.5 for a factor of 4 (96 taps).
    const auto middle = 0.5 * (length - 1);
    const auto band = 2.0 * cutoff / factor; // twice the cut-off in cycles per high-rate sample

    std::vector<double> taps ((size_t) length);
    double sum = 0.0;

    for (int n = 0; n < length; ++n)
    {
        const auto t = n - middle;
        const auto sinc = juce::exactlyEqual (t, 0.0) ? 1.0 : std::sin (pi * band * t) / (pi * band * t);
        const auto r = t / (0.5 * length);
        const auto window = besselI0 (kaiserBeta * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0 (kaiserBeta);
        taps[(size_t) n] = band * sinc * window;
        sum += taps[(size_t) n];
    }

    for (auto& tap : taps)
        tap /= sum;

    return taps;
}

void Upsampler::prepare (int newFactor)
{
    static_assert (tapsPerPhase % Vector::size() == 0);

    factor = juce::jmax (1, newFactor);
    coefficients.assign ((size_t) (factor * vectorsPerPhase), Vector::expand (0.0f));

    if (factor > 1)
    {
        const auto taps = designLowpass (factor);
        alignas (16) float phaseTaps[tapsPerPhase];

        for (int phase = 0; phase < factor; ++phase)
        {
            // Tap i × factor + phase weighs the sample pushed i pushes ago: with a factor of 4,
            // phase 1 takes taps 1, 5, 9 and so on. The taps sum to 1 over all phases, so scaling
            // by factor brings each phase's gain at 0 Hz to about 1.
            for (int i = 0; i < tapsPerPhase; ++i)
                phaseTaps[i] = (float) (factor * taps[(size_t) (i * factor + phase)]);

            for (int v = 0; v < vectorsPerPhase; ++v)
                coefficients[(size_t) (phase * vectorsPerPhase + v)] =
                    Vector::fromRawArray (phaseTaps + v * (int) Vector::size());
        }
    }

    reset();
}

void Upsampler::reset() noexcept
{
    std::fill (std::begin (history), std::end (history), 0.0f);
    lastSample = 0.0f;
}

void Upsampler::push (float sample) noexcept
{
    lastSample = sample;

    if (factor == 1)
        return;

    // The ranges overlap, which memcpy does not allow.
    std::memmove (history + 1, history, sizeof (float) * (tapsPerPhase - 1));
    history[0] = sample;
}

bool Upsampler::isSilent() const noexcept
{
    // Above a factor of 1, this takes 24 zero pushes after the last non-zero sample; at 1 the
    // history stays zero and lastSample alone decides.
    return std::all_of (std::begin (history), std::end (history), [] (float x) { return juce::exactlyEqual (x, 0.0f); })
        && juce::exactlyEqual (lastSample, 0.0f);
}

float Upsampler::next (int phase) const noexcept
{
    if (factor == 1)
        return lastSample;

    const auto* weights = coefficients.data() + phase * vectorsPerPhase;
    auto sum = Vector::expand (0.0f);

    for (int v = 0; v < vectorsPerPhase; ++v)
        sum = sum + weights[v] * Vector::fromRawArray (history + v * (int) Vector::size());

    return sum.sum();
}
