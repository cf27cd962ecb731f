/*
 * Filters streams and thins them out, giving one output for each completed window of factor
 * inputs. prepare sizes the buffers and lays out the taps; process then writes input into a
 * stream's ring of windows and, at each window's end, multiplies the whole ring by the taps and
 * sums. The slot being filled is kept here between calls, but the position inside the window comes
 * from the caller, so each call must carry on where the stream's last one ended.
 */
#include "resonance/Decimator.h"
#include "resonance/KaiserLowpass.h"

#include <algorithm>
#include <cmath>

namespace
{
// The cut-off at half the low rate, and the Kaiser window's shape that, over tapsPerPhase windows, gives the
// 0.38 to 0.62 transition more than 60 dB in the stop band.
constexpr double cutoff = 0.5;
constexpr double kaiserBeta = 6.0;
} // namespace

std::vector<double> Decimator::designLowpass (int factor)
{
    factor = juce::jmax (1, factor);
    return kaiserlowpass::design (factor * tapsPerPhase, factor, cutoff, kaiserBeta);
}

void Decimator::prepare (int newFactor, int newNumStreams)
{
    factor = juce::jmax (1, newFactor);
    numStreams = juce::jmax (0, newNumStreams);
    // With 4 lanes, a factor of 6 gives (6 + 3) / 4 * 4 = 8: the last two floats of each window
    // stay 0 in taps and history alike.
    stride = (factor + lanes - 1) / lanes * lanes;
    historySize = 2 * tapsPerPhase * stride;

    coefficients.assign ((size_t) (tapsPerPhase * stride / lanes), Vector::expand (0.0f));
    histories.assign ((size_t) (numStreams * historySize / lanes), Vector::expand (0.0f));
    slots.assign ((size_t) numStreams, 0);

    // The filter is symmetric, so tap n weighs the sample n places from the oldest as well as the newest.
    const auto taps = designLowpass (factor);
    auto* weights = reinterpret_cast<float*> (coefficients.data());

    for (int window = 0; window < tapsPerPhase; ++window)
        for (int i = 0; i < factor; ++i)
            weights[window * stride + i] = (float) taps[(size_t) (window * factor + i)];
}

float* Decimator::historyOf (int stream) noexcept
{
    return reinterpret_cast<float*> (histories.data()) + (size_t) stream * (size_t) historySize;
}

const float* Decimator::historyOf (int stream) const noexcept
{
    return reinterpret_cast<const float*> (histories.data()) + (size_t) stream * (size_t) historySize;
}

int Decimator::process (int stream, const float* samples, int numSamples, int filledBefore, float* down) noexcept
{
    jassert (stream >= 0 && stream < numStreams);

    // Nothing enters the history here, so isSilent stays true whatever passes through.
    if (factor == 1)
    {
        if (samples != nullptr)
            std::copy_n (samples, numSamples, down);
        else
            std::fill_n (down, numSamples, 0.0f);

        return numSamples;
    }

    auto* const history = historyOf (stream);
    auto slot = slots[(size_t) stream];
    const auto secondCopy = tapsPerPhase * stride;
    const auto numVectors = tapsPerPhase * stride / lanes;
    int numDown = 0;

    // filledBefore must lie in 0 to factor - 1, and down needs room for (filledBefore +
    // numSamples) / factor results: with factor 4, 3 filled and 6 samples, that is 2.
    for (int i = 0, fill = filledBefore; i < numSamples; ++i)
    {
        const auto sample = samples != nullptr ? samples[i] : 0.0f;
        auto* const window = history + slot * stride;
        window[fill] = sample;
        // Once slot 3 is full, the sum reads slots 4 to 19, where 16 to 19 are these second copies
        // of 0 to 3.
        window[fill + secondCopy] = sample;

        if (++fill < factor)
            continue;

        fill = 0;

        if (++slot == tapsPerPhase)
            slot = 0;

        // The last tapsPerPhase windows, oldest (the slot to be filled next) first.
        const auto* oldest = history + slot * stride;
        auto sum = Vector::expand (0.0f);

        for (int v = 0; v < numVectors; ++v)
            sum = sum + coefficients[(size_t) v] * Vector::fromRawArray (oldest + v * lanes);

        down[numDown++] = sum.sum();
    }

    slots[(size_t) stream] = slot;
    return numDown;
}

void Decimator::clear (int stream) noexcept
{
    if (stream < 0 || stream >= numStreams)
        return;

    // Cleared in mid-window, the samples already taken count as zeros when that window completes.
    std::fill_n (historyOf (stream), historySize, 0.0f);
    slots[(size_t) stream] = 0;
}

void Decimator::clearAll() noexcept
{
    std::fill (histories.begin(), histories.end(), Vector::expand (0.0f));
    std::fill (slots.begin(), slots.end(), 0);
}

bool Decimator::isSilent (int stream) const noexcept
{
    const auto* history = historyOf (stream);
    return std::all_of (history, history + historySize, [] (float x) { return juce::exactlyEqual (x, 0.0f); });
}
