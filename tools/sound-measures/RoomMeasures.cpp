/*
 * Measures a room's impulse response: its decay, echo density, tail spectrum and the likeness of
 * its two channels. For decay times, octaveBand() isolates a band, onset() can supply the start
 * sample, and decay() fits lines to the curve from decayCurve(). echoDensity() yields one value
 * per millisecond, the spacing densitySettledAt() relies on. The functions share no state; start
 * is a sample index, while other times are in seconds.
 */
#include "RoomMeasures.h"
#include "Spectrum.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>

namespace roommeasures
{
namespace
{
constexpr double pi = 3.14159265358979323846;

size_t powerOfTwoAtLeast (size_t n)
{
    // 48000 gives 65536; 0 and 1 both give 1.
    size_t size = 1;
    while (size < n)
        size <<= 1;
    return size;
}

// A least-squares line through the decay curve (dB against seconds) between two levels below its start.
std::optional<double> fittedDecay (const std::vector<double>& curveDb, double sampleRate, double fromDb, double toDb)
{
    double n = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    bool reached = false;

    for (size_t i = 0; i < curveDb.size(); ++i)
    {
        const auto y = curveDb[i];
        // The curve never rises, so this skips just its beginning, and the first value below toDb
        // ends the fit.
        if (y > fromDb)
            continue;
        if (y < toDb)
        {
            reached = true;
            break;
        }
        const auto x = (double) i / sampleRate;
        n += 1.0;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }

    // A curve that stops before toDb gives no result rather than one guessed from a shorter
    // stretch.
    if (! reached || n < 3.0)
        return std::nullopt;

    const auto slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    if (slope >= 0.0)
        return std::nullopt;
    // The slope is in dB per second, so the answer is the time for 60 dB whatever range was
    // fitted: -30 dB/s gives 2 s.
    return -60.0 / slope;
}
} // namespace

std::vector<double> octaveBand (const std::vector<double>& response, double sampleRate, double centreHz)
{
    // Fourth-order Butterworth high-pass and low-pass at the band edges, each two biquads (the bilinear
    // transform, prewarped): short ringing, so a band's decay is not blurred by the filter's own.
    struct Biquad
    {
        double b0, b1, b2, a1, a2;
    };
    const auto section = [sampleRate] (double hz, double q, bool highPass)
    {
        const auto w = 2.0 * pi * hz / sampleRate;
        const auto alpha = std::sin (w) / (2.0 * q);
        const auto c = std::cos (w);
        const auto a0 = 1.0 + alpha;
        const auto b1 = highPass ? -(1.0 + c) : 1.0 - c;
        const auto b0 = highPass ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0;
        // Dividing by a0 leaves the output's own coefficient at 1. The third numerator term equals
        // the first in both filter types.
        return Biquad { b0 / a0, b1 / a0, b0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0 };
    };
    // The cap keeps the upper edge below half the sample rate: a 16 kHz band at 44.1 kHz would end
    // at 22627 Hz and is held to 19845 Hz.
    const auto lo = centreHz / std::sqrt (2.0), hi = std::min (centreHz * std::sqrt (2.0), 0.45 * sampleRate);
    // 0.5412 and 1.3066 are the Q values of the two pole pairs that make up a fourth-order
    // Butterworth filter.
    const Biquad sections[] = { section (lo, 0.5412, true), section (lo, 1.3066, true), section (hi, 0.5412, false),
                                section (hi, 1.3066, false) };

    auto band = response;
    for (const auto& s : sections)
    {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        for (auto& v : band)
        {
            const auto y = s.b0 * v + s.b1 * x1 + s.b2 * x2 - s.a1 * y1 - s.a2 * y2;
            // The histories shift before v is overwritten, because x1 needs this section's input.
            // The next section then reads the output in place.
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = y;
            v = y;
        }
    }
    return band;
}

// The first sample to reach a tenth of the peak (-20 dB), of either sign. An empty or silent
// response gives 0.
int onset (const std::vector<double>& response)
{
    double peak = 0.0;
    for (const auto v : response)
        peak = std::max (peak, std::abs (v));

    for (size_t i = 0; i < response.size(); ++i)
        if (std::abs (response[i]) >= peak * 0.1)
            return (int) i;
    return 0;
}

// Backward integration: each point is the energy still to come, in dB relative to the total.
// Samples 2, 1, 1 leave 6, 2 and 1, hence 0, -4.8 and -7.8 dB.
std::vector<double> decayCurve (const std::vector<double>& band, int start)
{
    if (start < 0 || (size_t) start >= band.size())
        return {};

    std::vector<double> curve (band.size() - (size_t) start);
    double remaining = 0.0;
    // The test compares before decrementing, so the body runs from the last index down to start
    // without the unsigned index wrapping.
    for (size_t i = band.size(); i-- > (size_t) start;)
    {
        remaining += band[i] * band[i];
        curve[i - (size_t) start] = remaining;
    }

    const auto total = curve.front();
    if (! (total > 0.0))
        return {};
    // The floor of 1e-30 (-300 dB) keeps the logarithm finite where the remaining energy is zero.
    for (auto& v : curve)
        v = 10.0 * std::log10 (std::max (v / total, 1e-30));
    return curve;
}

std::optional<Decay> decay (const std::vector<double>& band, double sampleRate, int start)
{
    const auto curve = decayCurve (band, start);
    if (curve.empty())
        return std::nullopt;

    // The late fit leaves out the first 5 dB and the early one covers the first 10. If either
    // fails, there is no Decay at all.
    const auto t30 = fittedDecay (curve, sampleRate, -5.0, -35.0);
    const auto edt = fittedDecay (curve, sampleRate, 0.0, -10.0);
    if (! t30 || ! edt)
        return std::nullopt;
    return Decay { *t30, *edt };
}

std::vector<double> echoDensity (const std::vector<double>& response, double sampleRate, int start)
{
    // Ten milliseconds either side of the centre: 480 at 48 kHz, a window of 961 samples.
    const auto half = (int) std::lround (0.01 * sampleRate);
    const auto width = 2 * half + 1;
    std::vector<double> window ((size_t) width);
    // The offset by one keeps the end weights above zero. Scaled to sum to 1, the weights of the
    // outlying samples add up to a fraction.
    for (int i = 0; i < width; ++i)
        window[(size_t) i] = 0.5 - 0.5 * std::cos (2.0 * pi * (i + 1) / (width + 1));
    const auto windowSum = std::accumulate (window.begin(), window.end(), 0.0);
    for (auto& w : window)
        w /= windowSum;

    // The share of a normal distribution beyond one standard deviation, about 0.317. Dividing by
    // it puts Gaussian noise near 1 and a few separate echoes well below.
    const auto gaussianFraction = std::erfc (1.0 / std::sqrt (2.0));
    const auto hop = sampleRate / 1000.0;
    std::vector<double> density;

    for (int k = 0;; ++k)
    {
        // Rounded from k each time, so a hop of 44.1 samples does not drift.
        const auto centre = start + (int) std::lround (k * hop);
        if (centre + half >= (int) response.size())
            break;

        double energy = 0.0;
        for (int i = -half; i <= half; ++i)
        {
            const auto idx = centre + i;
            // Before the response begins, the window sees silence.
            const auto v = idx >= 0 ? response[(size_t) idx] : 0.0;
            energy += window[(size_t) (i + half)] * v * v;
        }
        const auto sigma = std::sqrt (energy);

        double outside = 0.0;
        for (int i = -half; i <= half; ++i)
        {
            const auto idx = centre + i;
            const auto v = idx >= 0 ? response[(size_t) idx] : 0.0;
            if (std::abs (v) > sigma)
                outside += window[(size_t) (i + half)];
        }
        density.push_back (outside / gaussianFraction);
    }

    return density;
}

std::optional<double> densitySettledAt (const std::vector<double>& densityPerMs, double untilSeconds, double level)
{
    // The last 50 ms window that ends at untilSeconds: for 0.5 s it starts at 450.
    const auto spans = (int) std::lround (untilSeconds * 1000.0) - 50;
    if (spans <= 0 || (size_t) spans + 50 > densityPerMs.size())
        return std::nullopt;

    std::optional<double> settled;
    // Walks back from the end and stops at the first window whose mean is too low. The result is
    // the earliest start from which the level holds throughout; nothing if the last window already
    // fails.
    for (int first = spans; first >= 0; --first)
    {
        const auto mean = std::accumulate (densityPerMs.begin() + first, densityPerMs.begin() + first + 50, 0.0) / 50.0;
        if (mean < level)
            break;
        settled = first / 1000.0;
    }
    return settled;
}

Peakiness tailPeakiness (const std::vector<double>& response, double sampleRate, int start, double fromSeconds,
                         double toSeconds, double loHz, double hiHz)
{
    const auto from = (size_t) start + (size_t) std::lround (fromSeconds * sampleRate);
    const auto count = (size_t) std::lround ((toSeconds - fromSeconds) * sampleRate);
    const auto size = powerOfTwoAtLeast (count);

    std::vector<std::complex<double>> data (size);
    // A Hann window fades the excerpt at both ends to limit leakage. Places past the count or the
    // response's end stay zero.
    for (size_t i = 0; i < count && from + i < response.size(); ++i)
        data[i] = response[from + i] * (0.5 - 0.5 * std::cos (2.0 * pi * (double) i / (double) count));
    spectrum::fftInPlace (data);

    std::vector<double> powerDb (size / 2 + 1);
    for (size_t k = 0; k < powerDb.size(); ++k)
        powerDb[k] = 10.0 * std::log10 (std::norm (data[k]) + 1e-300);

    const auto binHz = sampleRate / (double) size;
    std::vector<double> excess;
    std::vector<double> neighbours;

    for (size_t k = (size_t) std::ceil (loHz / binHz); k <= (size_t) (hiHz / binHz) && k < powerDb.size(); ++k)
    {
        const auto hz = (double) k * binHz;
        // The neighbourhood reaches a semitone either side. Rounding inwards still includes bin k
        // itself, so it is never empty.
        const auto lo = (size_t) std::ceil (hz * std::pow (2.0, -1.0 / 12.0) / binHz);
        const auto hi = std::min (powerDb.size() - 1, (size_t) (hz * std::pow (2.0, 1.0 / 12.0) / binHz));
        neighbours.assign (powerDb.begin() + (long) lo, powerDb.begin() + (long) hi + 1);
        const auto middle = neighbours.begin() + (long) (neighbours.size() / 2);
        // Partial sorting is enough for the median, and it reorders the copy, not powerDb. The
        // median keeps a lone peak from raising its own reference.
        std::nth_element (neighbours.begin(), middle, neighbours.end());
        excess.push_back (powerDb[k] - *middle);
    }

    std::sort (excess.begin(), excess.end());
    Peakiness p;
    if (excess.empty())
        return p;
    // With 151 values, 0.99 * 150 = 148.5 picks index 148, the third largest.
    p.percentile99Db = excess[(size_t) std::floor (0.99 * (double) (excess.size() - 1))];
    p.maximumDb = excess.back();
    return p;
}

double lateCorrelation (const std::vector<double>& left, const std::vector<double>& right, double sampleRate, int start,
                        double fromSeconds, double toSeconds, double maxLagSeconds)
{
    const auto from = start + (int) std::lround (fromSeconds * sampleRate);
    // The span ends with the shorter channel, so both can be indexed directly in the energy loop.
    const auto to =
        std::min ({ start + (int) std::lround (toSeconds * sampleRate), (int) left.size(), (int) right.size() });
    const auto maxLag = (int) std::lround (maxLagSeconds * sampleRate);

    double el = 0.0, er = 0.0;
    for (int i = from; i < to; ++i)
    {
        el += left[(size_t) i] * left[(size_t) i];
        er += right[(size_t) i] * right[(size_t) i];
    }
    // A silent channel, or an empty span, gives 0 and avoids dividing by zero.
    if (! (el > 0.0 && er > 0.0))
        return 0.0;

    double largest = 0.0;
    // A positive lag pairs a left sample with a later right one. With 1 ms at 48 kHz, lags run
    // from -48 to 48.
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        for (int i = from; i < to; ++i)
        {
            const auto j = i + lag;
            if (j >= 0 && j < (int) right.size())
                sum += left[(size_t) i] * right[(size_t) j];
        }
        // The absolute value makes channels of opposite polarity count as alike.
        largest = std::max (largest, std::abs (sum) / std::sqrt (el * er));
    }
    return largest;
}
} // namespace roommeasures
