#include "rooms/FeedbackDelayNetwork.h"

#include <algorithm>
#include <cmath>

namespace rooms
{
namespace
{
constexpr double pi = 3.14159265358979323846;

constexpr int numLines = FeedbackDelayNetwork::numLines;

// Signs with no pattern the matrix shares (bits of a multiplicative hash), so that the input reaches every
// line differently.
constexpr float scatterSign (int i) noexcept
{
    return (((unsigned) (i + 1) * 2654435761u) >> 13) & 1u ? 1.0f : -1.0f;
}

// Where line i sits between the shortest and longest delay, on a log scale: evenly spaced, each pushed
// off its place by a fixed irregular amount, so that no two lines keep a simple ratio.
double spread (int i) noexcept
{
    const auto even = (double) i / (double) (numLines - 1);
    const auto jitter = 0.3 * std::sin (7.3 * (double) i) / (double) (numLines - 1);
    return i == 0 || i == numLines - 1 ? even : even + jitter;
}

// Half the lines, chosen without a pattern: turning exactly these over makes the right side's sum
// orthogonal to the left's without lining it up with the matrix's own rows.
bool isInFirstHalf (int i) noexcept
{
    const auto hash = [] (int k) { return ((unsigned) (k + 7) * 2246822519u) ^ ((unsigned) k * 3266489917u); };
    int below = 0;
    for (int j = 0; j < numLines; ++j)
        if (hash (j) < hash (i))
            ++below;
    return below < numLines / 2;
}

// The Walsh-Hadamard transform in its constant-geometry form: every stage pairs neighbours the same
// way (sums to the first half, differences to the second), which the compiler runs four lanes at a time.
void hadamard (std::array<float, numLines>& x) noexcept
{
    std::array<float, numLines> other;
    auto* in = &x;
    auto* out = &other;

    for (int stage = 1; stage < numLines; stage *= 2)
    {
        for (size_t i = 0; i < (size_t) numLines / 2; ++i)
        {
            const auto a = (*in)[2 * i];
            const auto b = (*in)[2 * i + 1];
            (*out)[i] = a + b;
            (*out)[i + (size_t) numLines / 2] = a - b;
        }
        std::swap (in, out);
    }

    const auto scale = 1.0f / std::sqrt ((float) numLines); // orthonormal, so lossless
    for (size_t i = 0; i < (size_t) numLines; ++i)
        x[i] = (*in)[i] * scale;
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
        const auto seconds = design.shortestLine * std::pow (design.longestLine / design.shortestLine, spread (i));
        // Distinct primes: no two lines share a period, so their echoes never pile up on the same samples.
        const auto length = primeAtOrAbove (std::max (previous + 1, (int) std::lround (seconds * sampleRate)));
        previous = length;
        lineLengths[(size_t) i] = length;

        // Each filter scaled to its line: the decay in dB per second is the same whichever line a mode uses.
        const auto gMid = gainForDecay (length, sampleRate, design.decayMid);
        const auto gLow = gainForDecay (length, sampleRate, design.decayLow);
        const auto gHigh = gainForDecay (length, sampleRate, design.decayHigh);
        const auto k = (size_t) i;
        gain[k] = (float) gMid;
        lowShelves[k] = ShelfFilter::lowShelf (design.lowCornerHz, gLow / gMid, sampleRate);
        highShelves[k] = ShelfFilter::highShelf (design.highCornerHz, std::sqrt (gHigh / gMid), sampleRate);
        lowB0[k] = (float) lowShelves[k].b0;
        lowB1[k] = (float) lowShelves[k].b1;
        lowA1[k] = (float) lowShelves[k].a1;
        highB0[k] = (float) highShelves[k].b0;
        highB1[k] = (float) highShelves[k].b1;
        highA1[k] = (float) highShelves[k].a1;

        const auto unit = 1.0f / std::sqrt ((float) numLines);
        inputSigns[(size_t) i] = scatterSign (i) * unit;
        // Two orthogonal sums: the left takes the scatter signs, the right the same with every other one
        // turned over, so the sides are uncorrelated yet neither cancels the other in a mono sum.
        leftTaps[(size_t) i] = scatterSign (i + numLines) * unit;
        rightTaps[(size_t) i] = leftTaps[(size_t) i] * (isInFirstHalf (i) ? 1.0f : -1.0f);

        const auto modulated = i % 2 == 1;
        depth[(size_t) i] = modulated ? (float) (design.modulationDepth * sampleRate) : 0.0f;
        const auto phase = 2.0 * pi * (double) i / (double) numLines * 3.0;
        phaseCos[(size_t) i] = (float) std::cos (phase);
        phaseSin[(size_t) i] = (float) std::sin (phase);
    }

    lineSize = 1;
    while (lineSize < (std::size_t) (lineLengths.back() + 2 * maxDepth + 4))
        lineSize <<= 1;
    mask = lineSize - 1;
    lineStride = lineSize + 37;
    storage.assign (lineStride * (std::size_t) numLines, 0.0f);

    // One slow rotation (well under a hertz) read at a phase of its own by each modulated line.
    const auto w = 2.0 * pi * 0.43 / sampleRate;
    rotCos = (float) std::cos (w);
    rotSin = (float) std::sin (w);
    reset();
}

void FeedbackDelayNetwork::reset() noexcept
{
    std::fill (storage.begin(), storage.end(), 0.0f);
    writePos = 0;
    lowState.fill (0.0f);
    highState.fill (0.0f);
    highState2.fill (0.0f);
    oscCos = 1.0f;
    oscSin = 0.0f;
    samplesToRenormalise = 0;
    samplesToTapUpdate = 0;
    updateTaps();
}

double FeedbackDelayNetwork::loopGainAt (int line, double hz) const noexcept
{
    const auto k = (size_t) line;
    return gain[k] * lowShelves[k].magnitudeAt (hz, rate) * std::pow (highShelves[k].magnitudeAt (hz, rate), 2.0);
}

// A modulated line's delay is length + depth * sin, read between four samples by a cubic Lagrange
// interpolator, flat to well above the treble that still sounds in a tail; an unmodulated line's is its length.
void FeedbackDelayNetwork::updateTaps() noexcept
{
    for (size_t i = 0; i < (size_t) numLines; ++i)
    {
        if (i % 2 == 0)
        {
            tapDelay[i] = lineLengths[i];
            continue;
        }

        const auto delay = (float) lineLengths[i] + depth[i] * (oscSin * phaseCos[i] + oscCos * phaseSin[i]);
        const auto whole = (int) std::floor (delay);
        const auto f = delay - (float) whole;
        tapDelay[i] = whole;
        auto& w = weights[i / 2];
        w[0] = -f * (f - 1.0f) * (f - 2.0f) / 6.0f; // the sample at whole - 1
        w[1] = (f + 1.0f) * (f - 1.0f) * (f - 2.0f) / 2.0f;
        w[2] = -(f + 1.0f) * f * (f - 2.0f) / 2.0f;
        w[3] = (f + 1.0f) * f * (f - 1.0f) / 6.0f; // the sample at whole + 2
    }
}

void FeedbackDelayNetwork::process (const float* input, float* left, float* right, int numSamples) noexcept
{
    constexpr int tapUpdateInterval = 16;

    for (int n = 0; n < numSamples; ++n)
    {
        // The oscillator is a rotation; renormalised now and then, so that rounding never grows it.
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

        if (--samplesToTapUpdate <= 0)
        {
            updateTaps();
            samplesToTapUpdate = tapUpdateInterval;
        }

        Lanes y;
        for (size_t i = 0; i < (size_t) numLines; i += 2)
        {
            const auto* line = storage.data() + i * lineStride;
            y[i] = line[(writePos - (std::size_t) tapDelay[i]) & mask];
        }
        for (size_t i = 1; i < (size_t) numLines; i += 2)
        {
            const auto* line = storage.data() + i * lineStride;
            const auto at = writePos - (std::size_t) tapDelay[i];
            const auto& w = weights[i / 2];
            y[i] = w[0] * line[(at + 1) & mask] + w[1] * line[at & mask] + w[2] * line[(at - 1) & mask]
                + w[3] * line[(at - 2) & mask];
        }

        for (size_t i = 0; i < (size_t) numLines; ++i)
        {
            const auto g = y[i] * gain[i];
            const auto lo = lowB0[i] * g + lowState[i];
            lowState[i] = lowB1[i] * g - lowA1[i] * lo;
            const auto half = highB0[i] * lo + highState[i];
            highState[i] = highB1[i] * lo - highA1[i] * half;
            const auto hi = highB0[i] * half + highState2[i];
            highState2[i] = highB1[i] * half - highA1[i] * hi;
            y[i] = hi;
        }

        float l = 0.0f, r = 0.0f;
        for (size_t i = 0; i < (size_t) numLines; ++i)
        {
            l += leftTaps[i] * y[i];
            r += rightTaps[i] * y[i];
        }
        left[n] = l;
        right[n] = r;

        hadamard (y);

        for (size_t i = 0; i < (size_t) numLines; ++i)
            storage[i * lineStride + writePos] = y[i] + inputSigns[i] * input[n];
        writePos = (writePos + 1) & mask;
    }
}
} // namespace rooms
