/*
 * Turns each low-rate sample into factor high-rate ones, filtering the recent input with one phase
 * of a low-pass at a time. prepare sets the factor, lays out the taps by phase and clears the
 * history. After each push, next is read for phases 0 to factor - 1; it changes no state, so their
 * order is free. A factor of 1 bypasses both history and filter.
 */
#include "resonance/Upsampler.h"
#include "resonance/KaiserLowpass.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// The cut-off, as a fraction of the low rate, and the Kaiser window's shape for about 75 dB: the
// transition band runs from 0.3 to 0.5 of the low rate, so images (above 0.5) are all in the stop band.
constexpr double cutoff = 0.4;
constexpr double kaiserBeta = 7.3;
} // namespace

std::vector<double> Upsampler::designLowpass (int factor)
{
    return kaiserlowpass::design (factor * tapsPerPhase, factor, cutoff, kaiserBeta);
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
            // Each phase takes every factor-th tap: with a factor of 2, phase 1 gets taps 1, 3, 5
            // up to 47. Scaling by factor makes up for the zeros implied between input samples.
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

    std::memmove (history + 1, history, sizeof (float) * (tapsPerPhase - 1));
    history[0] = sample;
}

bool Upsampler::isSilent() const noexcept
{
    // With a factor of 1 push leaves history untouched, so lastSample has to be checked too.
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
