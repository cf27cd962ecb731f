#include "resonance/KaiserLowpass.h"

#include <algorithm>
#include <cmath>

namespace kaiserlowpass
{
namespace
{
constexpr double pi = 3.141592653589793;

// The zeroth-order modified Bessel function of the first kind, by its power series.
double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;

    for (int k = 1; k < 50; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;

        if (term < sum * 1.0e-17)
            break;
    }

    return sum;
}
} // namespace

std::vector<double> design (int length, int factor, double cutoff, double kaiserBeta)
{
    const auto middle = 0.5 * (length - 1);
    const auto band = 2.0 * cutoff / factor; // twice the cut-off in cycles per high-rate sample

    std::vector<double> taps ((size_t) std::max (0, length));
    double sum = 0.0;

    for (int n = 0; n < length; ++n)
    {
        const auto t = n - middle;
        const auto sinc = 2 * n == length - 1 ? 1.0 : std::sin (pi * band * t) / (pi * band * t);
        const auto r = t / (0.5 * length);
        const auto window = besselI0 (kaiserBeta * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0 (kaiserBeta);
        taps[(size_t) n] = band * sinc * window;
        sum += taps[(size_t) n];
    }

    for (auto& tap : taps)
        tap /= sum;

    return taps;
}
} // namespace kaiserlowpass
