#include "voices/SincResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>

#if defined(__GNUC__) && ! defined(__clang__)
// The vector helpers below are always inlined; no vector crosses a call between differently built code.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace
{
constexpr double pi = 3.14159265358979323846;

bool isExactly (double a, double b) noexcept
{
    return std::equal_to<double>() (a, b);
}

/** The zeroth-order modified Bessel function of the first kind, by its series. */
double besselI0 (double x) noexcept
{
    double sum = 1.0, term = 1.0;

    for (int k = 1; k < 200 && term > sum * 1.0e-18; ++k)
    {
        const auto half = x / (2.0 * k);
        term *= half * half;
        sum += term;
    }

    return sum;
}

// The weights for one position, and their sums over each channel's frames. The weights come from the two
// tabulated rows around the position's fraction; eight lanes of partial sums, added at the end, keep every
// lane in one vector. Built for the baseline processor and, where the processor has them, for 256-bit
// vectors with fused multiply-adds (chosen once, when the program loads).
#if defined(__GNUC__)
#define KALDRO5_ALWAYS_INLINE inline __attribute__ ((always_inline))
using Lanes = float __attribute__ ((vector_size (32)));
#else
#define KALDRO5_ALWAYS_INLINE inline
struct Lanes
{
    float v[8] {};
    float operator[] (int i) const noexcept { return v[i]; }
    float& operator[] (int i) noexcept { return v[i]; }
    friend Lanes operator+ (Lanes a, Lanes b) noexcept
    {
        for (int i = 0; i < 8; ++i)
            a.v[i] += b.v[i];
        return a;
    }
    friend Lanes operator- (Lanes a, Lanes b) noexcept
    {
        for (int i = 0; i < 8; ++i)
            a.v[i] -= b.v[i];
        return a;
    }
    friend Lanes operator* (Lanes a, Lanes b) noexcept
    {
        for (int i = 0; i < 8; ++i)
            a.v[i] *= b.v[i];
        return a;
    }
};
#endif

KALDRO5_ALWAYS_INLINE Lanes load (const float* p) noexcept
{
    Lanes lanes;
    std::memcpy (&lanes, p, sizeof (lanes));
    return lanes;
}

KALDRO5_ALWAYS_INLINE Lanes broadcast (float x) noexcept
{
    Lanes lanes;
    for (int i = 0; i < 8; ++i)
        lanes[i] = x;
    return lanes;
}

// ((x0 + x4) + (x2 + x6)) + ((x1 + x5) + (x3 + x7)): the two halves added as vectors, then across, in the
// very order sumsOfFour adds four vectors' lanes, so that a sample's value does not depend on whether it
// was summed alone or with three others.
KALDRO5_ALWAYS_INLINE float sumOf (Lanes x) noexcept
{
    float halves[2][4];
    std::memcpy (halves, &x, sizeof (halves));
    float h[4];
    for (int i = 0; i < 4; ++i)
        h[i] = halves[0][i] + halves[1][i];
    return (h[0] + h[2]) + (h[1] + h[3]);
}

#if defined(__GNUC__) && ! defined(__clang__)
using Quad = float __attribute__ ((vector_size (16)));
using QuadMask = int __attribute__ ((vector_size (16)));

KALDRO5_ALWAYS_INLINE Quad folded (Lanes x) noexcept
{
    Quad halves[2];
    std::memcpy (halves, &x, sizeof (halves));
    return halves[0] + halves[1];
}

// The lanes of each of four vectors added across, into one vector of four sums: for each,
// ((x0 + x4) + (x2 + x6)) + ((x1 + x5) + (x3 + x7)).
KALDRO5_ALWAYS_INLINE Quad sumsOfFour (Lanes x0, Lanes x1, Lanes x2, Lanes x3) noexcept
{
    const auto q0 = folded (x0), q1 = folded (x1), q2 = folded (x2), q3 = folded (x3);
    const auto t0 =
        __builtin_shuffle (q0, q1, QuadMask { 0, 4, 1, 5 }) + __builtin_shuffle (q0, q1, QuadMask { 2, 6, 3, 7 });
    const auto t1 =
        __builtin_shuffle (q2, q3, QuadMask { 0, 4, 1, 5 }) + __builtin_shuffle (q2, q3, QuadMask { 2, 6, 3, 7 });
    return __builtin_shuffle (t0, t1, QuadMask { 0, 1, 4, 5 }) + __builtin_shuffle (t0, t1, QuadMask { 2, 3, 6, 7 });
}

KALDRO5_ALWAYS_INLINE void store (float* p, Quad x) noexcept
{
    std::memcpy (p, &x, sizeof (x));
}
#endif

template<bool stereo>
KALDRO5_ALWAYS_INLINE void interpolateRun (const float* table, int taps, int phases, int reachBefore, const float* left,
                                           const float* right, double position, int windowStart, double step,
                                           int numSamples, float* outLeft, float* outRight) noexcept
{
    // Where each sample reads, worked out first, so that the sums below wait on nothing.
    constexpr int most = 256;
    int firstTap[most], rowStart[most];
    float fraction[most];

    for (int done = 0; done < numSamples; done += most)
    {
        const auto count = std::min (most, numSamples - done);

        for (int i = 0; i < count; ++i, position += step)
        {
            const auto frame = (int) position;
            const auto row = (float) (position - frame) * (float) phases;
            const auto phase = std::min ((int) row, phases - 1);
            firstTap[i] = frame - windowStart - reachBefore;
            rowStart[i] = phase * taps;
            fraction[i] = row - (float) phase;
        }

        // One sample's two channels' sums, each as eight lanes still to be added.
        struct Sums
        {
            Lanes left, right;
        };

        const auto sumsAt = [&] (int i)
        {
            const auto t = broadcast (fraction[i]);
            const auto* a = table + rowStart[i];
            const auto* b = a + taps;
            const auto* l = left + firstTap[i];
            const auto* r = stereo ? right + firstTap[i] : nullptr;

            const auto weightAt = [&] (int j)
            {
                const auto below = load (a + j);
                return below + (load (b + j) - below) * t;
            };

            // Two sums per channel, over alternate eights of taps, so that each waits on half as many.
            Lanes left0 {}, left1 {}, right0 {}, right1 {};
            int j = 0;

            for (; j + 16 <= taps; j += 16)
            {
                const auto w0 = weightAt (j), w1 = weightAt (j + 8);
                left0 = left0 + w0 * load (l + j);
                left1 = left1 + w1 * load (l + j + 8);

                if constexpr (stereo)
                {
                    right0 = right0 + w0 * load (r + j);
                    right1 = right1 + w1 * load (r + j + 8);
                }
            }

            if (j < taps)
            {
                const auto w0 = weightAt (j);
                left0 = left0 + w0 * load (l + j);

                if constexpr (stereo)
                    right0 = right0 + w0 * load (r + j);
            }

            return Sums { left0 + left1, right0 + right1 };
        };

        int i = 0;

#if defined(__GNUC__) && ! defined(__clang__)
        // Four samples at a time: their lanes added across in one go.
        for (; i + 4 <= count; i += 4)
        {
            const Sums sums[4] = { sumsAt (i), sumsAt (i + 1), sumsAt (i + 2), sumsAt (i + 3) };
            const auto gathered = [] (Lanes x0, Lanes x1, Lanes x2, Lanes x3) { return sumsOfFour (x0, x1, x2, x3); };
            store (outLeft + done + i, gathered (sums[0].left, sums[1].left, sums[2].left, sums[3].left));

            if constexpr (stereo)
                store (outRight + done + i, gathered (sums[0].right, sums[1].right, sums[2].right, sums[3].right));
        }
#endif

        for (; i < count; ++i)
        {
            const auto sums = sumsAt (i);
            outLeft[done + i] = sumOf (sums.left);

            if constexpr (stereo)
                outRight[done + i] = sumOf (sums.right);
        }
    }
}

#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__)
#define KALDRO5_VECTOR_CLONES __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
#else
#define KALDRO5_VECTOR_CLONES
#endif

KALDRO5_VECTOR_CLONES
void interpolateStereo (const float* table, int taps, int phases, int reachBefore, const float* left,
                        const float* right, double position, int windowStart, double step, int numSamples,
                        float* outLeft, float* outRight) noexcept
{
    interpolateRun<true> (table, taps, phases, reachBefore, left, right, position, windowStart, step, numSamples,
                          outLeft, outRight);
}

KALDRO5_VECTOR_CLONES
void interpolateMono (const float* table, int taps, int phases, int reachBefore, const float* left, double position,
                      int windowStart, double step, int numSamples, float* outLeft) noexcept
{
    interpolateRun<false> (table, taps, phases, reachBefore, left, nullptr, position, windowStart, step, numSamples,
                           outLeft, nullptr);
}
} // namespace

SincKernel::SincKernel (double cutoffToUse, double stretch)
    : cutoff (std::clamp (cutoffToUse, 1.0e-3, 1.0)),
      taps ((int) std::ceil (baseTaps * std::max (1.0, stretch) / cutoff / 8.0 - 1.0e-9) * 8),
      phases (std::max (fewestPhases, (int) std::lround (basePhases * cutoff))),
      table ((size_t) ((phases + 1) * taps) * sizeof (float))
{
    const auto reachBefore = getReachBefore();
    auto* weights = static_cast<float*> (table.get());

    for (int p = 0; p <= phases; ++p)
        for (int j = 0; j < taps; ++j)
            weights[p * taps + j] = (float) valueAt ((j - reachBefore) - (double) p / phases);
}

double SincKernel::valueAt (double t) const noexcept
{
    const auto half = taps / 2.0;

    if (std::abs (t) > half)
        return 0.0;

    // At the base cut-off the kernel is exactly 1 at 0 and 0 at every other whole frame.
    if (cutoff >= 1.0 && isExactly (t, std::round (t)))
        return isExactly (t, 0.0) ? 1.0 : 0.0;

    const auto x = pi * cutoff * t;
    const auto sinc = isExactly (x, 0.0) ? 1.0 : std::sin (x) / x;
    const auto ratio = t / half;
    const auto window = besselI0 (kaiserBeta * std::sqrt (std::max (0.0, 1.0 - ratio * ratio))) / besselI0 (kaiserBeta);
    return cutoff * sinc * window;
}

void SincKernel::interpolate (const float* left, const float* right, int windowStart, double position, double step,
                              int numSamples, float* outLeft, float* outRight) const noexcept
{
    // Frame after frame at whole positions, the base kernel's weights are 1 and 0: the frames themselves.
    if (cutoff >= 1.0 && isExactly (step, 1.0) && isExactly (position, std::floor (position)))
    {
        const auto first = (int) position - windowStart;
        std::copy (left + first, left + first + numSamples, outLeft);

        if (right != nullptr)
            std::copy (right + first, right + first + numSamples, outRight);

        return;
    }

    if (right != nullptr)
        interpolateStereo (static_cast<const float*> (table.get()), taps, phases, getReachBefore(), left, right,
                           position, windowStart, step, numSamples, outLeft, outRight);
    else
        interpolateMono (static_cast<const float*> (table.get()), taps, phases, getReachBefore(), left, position,
                         windowStart, step, numSamples, outLeft);
}

//==============================================================================
namespace
{
// The index of the first cut-off 1.08^-k at or below margin / step, in the one series both kinds share.
int cutoffIndexFor (double step, double margin) noexcept
{
    return (int) std::ceil (std::log (step / margin) / std::log (SincKernels::cutoffRatio) - 1.0e-12);
}
} // namespace

SincKernels::SincKernels()
{
    const auto lowestBase = cutoffIndexFor (longKernelsFrom, baseStepMargin);

    for (int k = 0; k <= lowestBase; ++k)
        kernels.push_back (std::make_unique<SincKernel> (std::pow (cutoffRatio, -k)));

    // The first long kernel is the one a step just past longKernelsFrom takes.
    firstLong = cutoffIndexFor (std::nextafter (longKernelsFrom, fastestStep), longStepMargin);
    const auto lowestLong = cutoffIndexFor (fastestStep, longStepMargin);

    for (int k = firstLong; k <= lowestLong; ++k)
    {
        kernels.push_back (std::make_unique<SincKernel> (std::pow (cutoffRatio, -k), longStretch));
        jassert (kernels.back()->getNumTaps() <= mostTaps);
    }

    numBase = (size_t) lowestBase + 1;
}

std::shared_ptr<const SincKernels> SincKernels::acquire()
{
    static std::mutex lock;
    static std::weak_ptr<const SincKernels> shared;

    const std::lock_guard<std::mutex> hold (lock);
    auto kernels = shared.lock();

    if (kernels == nullptr)
    {
        kernels = std::make_shared<const SincKernels>();
        shared = kernels;
    }

    return kernels;
}

const SincKernel& SincKernels::forStep (double step) const noexcept
{
    if (! (step > baseStepMargin))
        return *kernels.front();

    if (! (step > longKernelsFrom))
        return *kernels[std::min ((size_t) cutoffIndexFor (step, baseStepMargin), numBase - 1)];

    const auto k = cutoffIndexFor (std::min (step, fastestStep), longStepMargin);
    return *kernels[std::min (numBase + (size_t) std::max (0, k - firstLong), kernels.size() - 1)];
}
