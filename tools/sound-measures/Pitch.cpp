/*
 * Measures a tone's frequency by correlating the windowed samples with a sine and cosine at trial
 * frequencies and seeking the largest magnitude. fittedFrequency() builds the window once, scans
 * the range coarsely, then narrows in on the best point. A probe costs a pass over all the
 * samples, so the search is arranged to need few.
 */
#include "Pitch.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace pitch
{
namespace
{
// The window's sidelobes (-92 dB) keep the tone's image at minus its frequency from pulling the peak.
std::vector<double> blackmanHarris (int n)
{
    std::vector<double> w ((size_t) n);
    const auto twoPi = 2.0 * std::numbers::pi;

    for (int i = 0; i < n; ++i)
    {
        // Dividing by n - 1 makes the window symmetric and needs n of at least 2. The weights run
        // from 0.00006 at the ends to 1 in the middle.
        const auto x = twoPi * i / (n - 1);
        w[(size_t) i] = 0.35875 - 0.48829 * std::cos (x) + 0.14128 * std::cos (2 * x) - 0.01168 * std::cos (3 * x);
    }

    return w;
}

double magnitudeAt (const float* samples, const std::vector<double>& window, double sampleRate, double hz)
{
    // The phase advanced by rotation rather than a sine per sample, renormalised now and then.
    const auto step = 2.0 * std::numbers::pi * hz / sampleRate;
    const auto cosStep = std::cos (step), sinStep = std::sin (step);
    double c = 1.0, s = 0.0, re = 0.0, im = 0.0;

    for (size_t i = 0; i < window.size(); ++i)
    {
        const auto x = window[i] * samples[i];
        re += x * c;
        im -= x * s;
        // Held aside because the next line still needs the old cosine.
        const auto nc = c * cosStep - s * sinStep;
        s = s * cosStep + c * sinStep;
        c = nc;

        if ((i & 1023) == 1023)
        {
            // Rounding slowly moves (c, s) off the unit circle, which would weight later samples
            // differently.
            const auto norm = std::hypot (c, s);
            c /= norm;
            s /= norm;
        }
    }

    return std::hypot (re, im);
}
} // namespace

double fittedFrequency (const float* samples, int numSamples, double sampleRate, double nearHz, double centsEitherSide)
{
    const auto window = blackmanHarris (numSamples);
    const auto at = [&] (double hz) { return magnitudeAt (samples, window, sampleRate, hz); };

    // A coarse scan for the main lobe, then a golden-section search for its peak.
    auto low = nearHz * std::exp2 (-centsEitherSide / 1200.0);
    auto high = nearHz * std::exp2 (centsEitherSide / 1200.0);
    const auto binHz = sampleRate / numSamples;
    // Steps of at most a quarter bin cannot jump over the main lobe, which is several bins wide.
    // For 24000 samples at 48 kHz a bin is 2 Hz, so 50 cents either side of 440 Hz (about 25.4 Hz)
    // takes 51 steps.
    const auto steps = std::max (8, (int) std::ceil ((high - low) / (0.25 * binHz)));
    auto best = low;
    auto bestMagnitude = -1.0;

    for (int i = 0; i <= steps; ++i)
    {
        const auto hz = low + (high - low) * i / steps;
        if (const auto m = at (hz); m > bestMagnitude)
        {
            bestMagnitude = m;
            best = hz;
        }
    }

    // Half a bin either side is wider than a scan step, so the bracket holds the peak next to the
    // best point.
    low = best - 0.5 * binHz;
    high = best + 0.5 * binHz;
    const auto ratio = (std::sqrt (5.0) - 1.0) / 2.0;
    auto a = high - ratio * (high - low), b = low + ratio * (high - low);
    auto fa = at (a), fb = at (b);

    while (high - low > 1.0e-7 * nearHz)
    {
        // The golden ratio lets one inner probe serve again, so each round costs one new
        // evaluation and keeps about 0.618 of the bracket.
        if (fa < fb)
        {
            low = a;
            a = b;
            fa = fb;
            b = low + ratio * (high - low);
            fb = at (b);
        }
        else
        {
            high = b;
            b = a;
            fb = fa;
            a = high - ratio * (high - low);
            fa = at (a);
        }
    }

    return 0.5 * (low + high);
}
} // namespace pitch
