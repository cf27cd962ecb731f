#include "rooms/FeedbackDelayNetwork.h"

#include <algorithm>
#include <cmath>

namespace rooms
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// Signs with no pattern the matrix shares, so that the input reaches every line differently.
constexpr std::array<float, 16> scatterSigns { 1, -1, -1, 1, -1, 1, 1, 1, -1, -1, 1, -1, 1, 1, -1, -1 };

// A fraction of each line's place between the shortest and longest delay: spread evenly on a log
// scale, pushed slightly off so that no two lines keep a simple ratio.
constexpr std::array<double, 16> spread { 0.0,   0.071, 0.129, 0.198, 0.262, 0.331, 0.397, 0.466,
                                          0.527, 0.598, 0.661, 0.733, 0.795, 0.862, 0.931, 1.0 };

void hadamard (std::array<float, 16>& x) noexcept
{
    for (int h = 1; h < 16; h *= 2)
        for (int i = 0; i < 16; i += 2 * h)
            for (int j = i; j < i + h; ++j)
            {
                const auto a = x[(size_t) j];
                const auto b = x[(size_t) (j + h)];
                x[(size_t) j] = a + b;
                x[(size_t) (j + h)] = a - b;
            }

    for (auto& v : x)
        v *= 0.25f; // 1 / sqrt (16): orthonormal, so lossless
}

bool isPrime (int n) noexcept
{
    if (n < 2)
        return false;
    for (int d = 2; d * d <= n; ++d)
        if (n % d == 0)
            return false;
    return true;
}
} // namespace

int primeAtOrAbove (int n) noexcept
{
    while (! isPrime (n))
        ++n;
    return n;
}

double FeedbackDelayNetwork::gainForDecay (double samples, double sampleRate, double decaySeconds) noexcept
{
    return std::pow (10.0, -3.0 * samples / (sampleRate * decaySeconds));
}

void FeedbackDelayNetwork::prepare (const RoomDesign& design, double sampleRate)
{
    rate = sampleRate;
    const auto maxDepth = (int) std::ceil (design.modulationDepth * sampleRate);

    int previous = 0;
    for (int i = 0; i < numLines; ++i)
    {
        const auto seconds = design.shortestLine * std::pow (design.longestLine / design.shortestLine, spread[(size_t) i]);
        // Distinct primes: no two lines share a period, so their echoes never pile up on the same samples.
        const auto length = primeAtOrAbove (std::max (previous + 1, (int) std::lround (seconds * sampleRate)));
        previous = length;
        lineLengths[(size_t) i] = length;
        lines[(size_t) i].prepare (length + 2 * maxDepth + 4);

        // Each filter scaled to its line: the decay in dB per second is the same whichever line a mode uses.
        const auto gMid = gainForDecay (length, sampleRate, design.decayMid);
        const auto gLow = gainForDecay (length, sampleRate, design.decayLow);
        const auto gHigh = gainForDecay (length, sampleRate, design.decayHigh);
        auto& a = absorption[(size_t) i];
        a.gain = (float) gMid;
        a.low = ShelfFilter::lowShelf (design.lowCornerHz, gLow / gMid, sampleRate);
        a.high = ShelfFilter::highShelf (design.highCornerHz, gHigh / gMid, sampleRate);

        inputSigns[(size_t) i] = scatterSigns[(size_t) i] * 0.25f;
        // Two orthogonal sums: the left takes the scatter signs, the right the same with every other one
        // turned over, so the sides are uncorrelated yet neither cancels the other in a mono sum.
        leftTaps[(size_t) i] = scatterSigns[(size_t) ((i * 5 + 3) % 16)] * 0.25f;
        rightTaps[(size_t) i] = leftTaps[(size_t) i] * (i % 2 == 0 ? 1.0f : -1.0f);

        const auto modulated = i % 2 == 1;
        depth[(size_t) i] = modulated ? (float) (design.modulationDepth * sampleRate) : 0.0f;
        const auto phase = 2.0 * pi * (double) i / (double) numLines * 3.0;
        phaseCos[(size_t) i] = (float) std::cos (phase);
        phaseSin[(size_t) i] = (float) std::sin (phase);
    }

    // One slow rotation (well under a hertz) read at sixteen phases.
    const auto w = 2.0 * pi * 0.43 / sampleRate;
    rotCos = (float) std::cos (w);
    rotSin = (float) std::sin (w);
    reset();
}

void FeedbackDelayNetwork::reset() noexcept
{
    for (auto& l : lines)
        l.reset();
    for (auto& a : absorption)
    {
        a.low.reset();
        a.high.reset();
    }
    allpassState.fill (0.0f);
    oscCos = 1.0f;
    oscSin = 0.0f;
    samplesToRenormalise = 0;
}

double FeedbackDelayNetwork::loopGainAt (int line, double hz) const noexcept
{
    const auto& a = absorption[(size_t) line];
    return a.gain * a.low.magnitudeAt (hz, rate) * a.high.magnitudeAt (hz, rate);
}

std::pair<float, float> FeedbackDelayNetwork::process (float input) noexcept
{
    // The oscillator is a rotation; renormalised now and then, so that rounding never grows it.
    {
        const auto c = oscCos * rotCos - oscSin * rotSin;
        oscSin = oscSin * rotCos + oscCos * rotSin;
        oscCos = c;

        if (--samplesToRenormalise <= 0)
        {
            const auto norm = 1.0f / std::sqrt (oscCos * oscCos + oscSin * oscSin);
            oscCos *= norm;
            oscSin *= norm;
            samplesToRenormalise = 4096;
        }
    }

    std::array<float, numLines> y;

    for (size_t i = 0; i < (size_t) numLines; ++i)
    {
        if (! (depth[i] > 0.0f))
        {
            y[i] = lines[i].read (lineLengths[i]);
            continue;
        }

        // Delay = length + depth * (1 + sin): read between two samples through a first-order allpass,
        // which, unlike a linear blend, passes every frequency at full level whatever the fraction.
        const auto offset = depth[i] * (1.0f + oscSin * phaseCos[i] + oscCos * phaseSin[i]);
        const auto whole = (int) offset;
        const auto fraction = offset - (float) whole + 0.5f; // within [0.5, 1.5): the allpass stays well-behaved
        const auto eta = (1.0f - fraction) / (1.0f + fraction);
        const auto d = lineLengths[i] + whole;
        const auto out = eta * lines[i].read (d) + lines[i].read (d + 1) - eta * allpassState[i];
        allpassState[i] = out;
        y[i] = out;
    }

    for (size_t i = 0; i < (size_t) numLines; ++i)
    {
        auto& a = absorption[i];
        y[i] = a.high.process (a.low.process (y[i] * a.gain));
    }

    float left = 0.0f, right = 0.0f;
    for (size_t i = 0; i < (size_t) numLines; ++i)
    {
        left += leftTaps[i] * y[i];
        right += rightTaps[i] * y[i];
    }

    hadamard (y);

    for (size_t i = 0; i < (size_t) numLines; ++i)
        lines[i].push (y[i] + inputSigns[i] * input);

    return { left, right };
}
} // namespace rooms
