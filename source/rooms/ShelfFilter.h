#pragma once

#include <cmath>

namespace rooms
{
/** A first-order shelving filter from the bilinear transform of (s + a) / (s + b), its corner prewarped:
    a low shelf passes the treble at unity and scales the bass, a high shelf the other way round. Its
    coefficients are computed at prepare; processing is three multiplications a sample.
*/
struct ShelfFilter
{
    /** Gain `lowGain` towards 0 Hz, unity towards the Nyquist frequency; the gain in dB is half way at the corner. */
    static ShelfFilter lowShelf (double cornerHz, double lowGain, double sampleRate) noexcept
    {
        const auto root = std::sqrt (lowGain);
        return fromAnalogue (root, 1.0 / root, 1.0, cornerHz, sampleRate);
    }

    /** Unity towards 0 Hz, gain `highGain` towards the Nyquist frequency. */
    static ShelfFilter highShelf (double cornerHz, double highGain, double sampleRate) noexcept
    {
        const auto root = std::sqrt (highGain);
        return fromAnalogue (1.0 / root, root, highGain, cornerHz, sampleRate);
    }

    /** The magnitude of the response at a frequency, in double precision (for the design and its tests). */
    double magnitudeAt (double hz, double sampleRate) const noexcept
    {
        const auto w = 2.0 * 3.14159265358979323846 * hz / sampleRate;
        const auto re = [w] (double c0, double c1) { return c0 + c1 * std::cos (w); };
        const auto im = [w] (double c1) { return -c1 * std::sin (w); };
        const auto num = std::hypot (re (b0, b1), im (b1));
        const auto den = std::hypot (re (1.0, a1), im (a1));
        return num / den;
    }

    float process (float x) noexcept
    {
        const auto y = (float) b0 * x + state;
        state = (float) b1 * x - (float) a1 * y;
        return y;
    }

    void reset() noexcept { state = 0.0f; }

    double b0 = 1.0, b1 = 0.0, a1 = 0.0;
    float state = 0.0f;

private:
    // gain * (s + a) / (s + b), with s normalised to the prewarped corner.
    static ShelfFilter fromAnalogue (double a, double b, double gain, double cornerHz, double sampleRate) noexcept
    {
        const auto k = std::tan (3.14159265358979323846 * cornerHz / sampleRate);
        ShelfFilter f;
        const auto norm = 1.0 + b * k;
        f.b0 = gain * (1.0 + a * k) / norm;
        f.b1 = gain * (a * k - 1.0) / norm;
        f.a1 = (b * k - 1.0) / norm;
        return f;
    }
};
} // namespace rooms
