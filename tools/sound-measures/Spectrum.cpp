/*
 * Turns a stretch of samples into a Hann-windowed magnitude spectrum and reads frequencies from
 * it. The two frequency measures pick a power-of-two size and hand it to magnitudes, which
 * windows, pads and transforms; they then convert bin k to Hz as k * sampleRate / fftSize. No
 * state is kept between calls.
 */
#include "Spectrum.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <complex>

namespace spectrum
{
void fftInPlace (std::vector<std::complex<double>>& data)
{
    const auto n = data.size();

    // Puts the input in bit-reversed order, which the passes below rely on. j counts up with its
    // carry running from the top bit down: for n = 8, i = 1, 2, 3 gives j = 4, 2, 6. Swapping only
    // when i < j stops a pair being swapped back.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        auto bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (data[i], data[j]);
    }

    // Each pass joins neighbouring transforms of length / 2 into one of `length`, so the shorter
    // ones must be finished first.
    for (size_t length = 2; length <= n; length <<= 1)
    {
        const auto angle = -juce::MathConstants<double>::twoPi / (double) length;
        const std::complex<double> step (std::cos (angle), std::sin (angle));

        for (size_t start = 0; start < n; start += length)
        {
            std::complex<double> w (1.0, 0.0);
            for (size_t k = 0; k < length / 2; ++k)
            {
                const auto even = data[start + k];
                const auto odd = data[start + k + length / 2] * w;
                data[start + k] = even + odd;
                data[start + k + length / 2] = even - odd;
                w *= step;
            }
        }
    }
}

namespace
{

int powerOfTwoAtLeast (int n)
{
    int size = 1;
    while (size < n)
        size <<= 1;
    return size;
}
} // namespace

std::vector<double> magnitudes (const float* samples, int numSamples, int fftSize)
{
    jassert (juce::isPowerOfTwo (fftSize) && fftSize >= numSamples);
    // The elements start at zero, so those past numSamples are the padding.
    std::vector<std::complex<double>> data ((size_t) fftSize);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto window = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (numSamples - 1));
        data[(size_t) i] = samples[i] * window;
    }

    fftInPlace (data);

    // Real input makes the upper bins mirror the lower ones, so fftSize / 2 + 1 hold every
    // distinct magnitude.
    std::vector<double> result ((size_t) fftSize / 2 + 1);
    for (size_t k = 0; k < result.size(); ++k)
        result[k] = std::abs (data[k]);
    return result;
}

double centroid (const float* samples, int numSamples, double sampleRate)
{
    const auto fftSize = powerOfTwoAtLeast (numSamples);
    const auto spectrum = magnitudes (samples, numSamples, fftSize);
    double weighted = 0.0, total = 0.0;

    for (size_t k = 0; k < spectrum.size(); ++k)
    {
        weighted += spectrum[k] * (double) k * sampleRate / fftSize;
        total += spectrum[k];
    }

    // Silence has no weight to divide by and reads as 0 Hz.
    return total > 0.0 ? weighted / total : 0.0;
}

double strongestFrequencyNear (const float* samples, int numSamples, double sampleRate, double nearHz,
                               double centsEitherSide)
{
    // Padding to at least twice the length keeps the peak's neighbours on its main lobe, where the
    // interpolation below is accurate to a small part of a bin.
    const auto fftSize = powerOfTwoAtLeast (numSamples * 2);
    const auto spectrum = magnitudes (samples, numSamples, fftSize);
    const auto binOf = [&] (double hz) { return hz * fftSize / sampleRate; };

    // The limits keep a bin on either side of the peak for the parabola to read.
    const auto first = std::max (1, (int) std::floor (binOf (nearHz * std::exp2 (-centsEitherSide / 1200.0))));
    const auto last =
        std::min ((int) spectrum.size() - 2, (int) std::ceil (binOf (nearHz * std::exp2 (centsEitherSide / 1200.0))));
    auto peak = first;

    for (int k = first; k <= last; ++k)
        if (spectrum[(size_t) k] > spectrum[(size_t) peak])
            peak = k;

    // A parabola through the log magnitudes of the peak bin and its neighbours.
    const auto a = std::log (spectrum[(size_t) peak - 1] + 1e-300);
    const auto b = std::log (spectrum[(size_t) peak] + 1e-300);
    const auto c = std::log (spectrum[(size_t) peak + 1] + 1e-300);
    const auto denominator = a - 2.0 * b + c;
    // With a = -1, b = 0, c = -3 the offset is -0.25, a quarter bin towards the stronger
    // neighbour. A flat top stays on its bin.
    const auto offset = std::abs (denominator) > 1e-12 ? 0.5 * (a - c) / denominator : 0.0;

    return ((double) peak + offset) * sampleRate / fftSize;
}

double cents (double measured, double reference)
{
    return 1200.0 * std::log2 (measured / reference);
}
} // namespace spectrum
