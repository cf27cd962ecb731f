// The room measures checked where the answer is known: noise of a known decay per band, Gaussian noise
// and sparse echoes for the density, white noise and a ringing comb for the tail's spectrum, and
// independent, equal and delayed signals for the correlation.

#include "RoomMeasures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

std::vector<double> decayingNoise (double seconds, double decay, unsigned seed, int silenceBefore = 0)
{
    std::mt19937 random (seed);
    std::normal_distribution<double> noise;
    std::vector<double> out ((size_t) (silenceBefore + (int) (seconds * rate)), 0.0);
    for (size_t i = (size_t) silenceBefore; i < out.size(); ++i)
    {
        const auto t = (double) (i - (size_t) silenceBefore) / rate;
        out[i] = noise (random) * std::pow (10.0, -3.0 * t / decay);
    }
    return out;
}
} // namespace

TEST (RoomMeasures, DecayOfNoiseWithAKnownDecayPerBand)
{
    // Two noises of different decays summed in different bands: each band reads its own decay.
    for (const auto decay : { 0.5, 1.4, 2.0, 4.5 })
    {
        const auto ir = decayingNoise (decay * 1.5, decay, 7);
        for (const auto centre : { 125.0, 500.0, 1000.0, 4000.0, 8000.0 })
        {
            const auto band = roommeasures::octaveBand (ir, rate, centre);
            const auto d = roommeasures::decay (band, rate, 0);
            ASSERT_TRUE (d.has_value());
            EXPECT_NEAR (d->t30 / decay, 1.0, 0.04) << decay << " s at " << centre << " Hz";
            // The first 10 dB of a short decay span few cycles of a band: one noise's EDT wanders more.
            if (decay > 1.0)
            {
                EXPECT_NEAR (d->edt / decay, 1.0, centre < 200.0 ? 0.12 : 0.06) << decay << " s at " << centre << " Hz";
            }
        }
    }

    // An octave band holds only its own octave: a 4 kHz-band decay is not seen at 500 Hz.
    auto slowLow = decayingNoise (3.0, 2.0, 8);
    const auto fastHigh = decayingNoise (3.0, 0.5, 9);
    const auto low = roommeasures::octaveBand (slowLow, rate, 250.0);
    const auto high = roommeasures::octaveBand (fastHigh, rate, 4000.0);
    for (size_t i = 0; i < slowLow.size(); ++i)
        slowLow[i] = low[i] + high[i];
    EXPECT_NEAR (roommeasures::decay (roommeasures::octaveBand (slowLow, rate, 250.0), rate, 0)->t30, 2.0, 0.1);
    EXPECT_NEAR (roommeasures::decay (roommeasures::octaveBand (slowLow, rate, 4000.0), rate, 0)->t30, 0.5, 0.02);
}

TEST (RoomMeasures, OnsetIsWhereTheResponseFirstComesWithin20DbOfItsPeak)
{
    const auto ir = decayingNoise (1.0, 1.0, 3, 960);
    const auto at = roommeasures::onset (ir);
    EXPECT_GE (at, 960);
    EXPECT_LT (at, 960 + 48);
}

TEST (RoomMeasures, EchoDensityIsOneForNoiseAndLowForSparseEchoes)
{
    const auto noise = decayingNoise (2.0, 2.0, 11);
    const auto density = roommeasures::echoDensity (noise, rate, 0);
    ASSERT_GT (density.size(), 1500u);
    double sum = 0.0;
    for (size_t ms = 20; ms < 1500; ++ms)
    {
        EXPECT_NEAR (density[ms], 1.0, 0.25) << ms; // a 20 ms window of noise: about 0.06 either side
        sum += density[ms];
    }
    EXPECT_NEAR (sum / 1480.0, 1.0, 0.02);
    EXPECT_NEAR (*roommeasures::densitySettledAt (density, 1.5), 0.0, 0.011);

    // One echo every 5 ms: far from a room's density, and never settled.
    std::vector<double> sparse ((size_t) (2.0 * rate), 0.0);
    for (size_t i = 0; i < sparse.size(); i += 240)
        sparse[i] = std::pow (10.0, -3.0 * (double) i / rate / 2.0);
    const auto sparseDensity = roommeasures::echoDensity (sparse, rate, 0);
    for (size_t ms = 20; ms < 1500; ms += 10)
        EXPECT_LT (sparseDensity[ms], 0.2) << ms;
    EXPECT_FALSE (roommeasures::densitySettledAt (sparseDensity, 1.5).has_value());

    // Noise that starts sparse and turns dense at 300 ms settles then.
    auto mixed = noise;
    for (size_t i = 0; i < (size_t) (0.3 * rate); ++i)
        mixed[i] = i % 240 == 0 ? 1.0 : 0.0;
    const auto settled = roommeasures::densitySettledAt (roommeasures::echoDensity (mixed, rate, 0), 1.5);
    ASSERT_TRUE (settled.has_value());
    EXPECT_NEAR (*settled, 0.29, 0.03);
}

TEST (RoomMeasures, TailSpectrumOfNoiseStandsAsTheoryHasItAndAResonanceStandsOut)
{
    // A periodogram bin of noise is exponentially distributed: its 99th percentile stands
    // 10 log10 (ln 100 / ln 2) = 8.2 dB over the median.
    const auto noise = decayingNoise (2.0, 2.0, 5);
    const auto p = roommeasures::tailPeakiness (noise, rate, 0, 0.5, 1.5);
    EXPECT_NEAR (p.percentile99Db, 10.0 * std::log10 (std::log (100.0) / std::log (2.0)), 0.8);
    EXPECT_GT (p.maximumDb, p.percentile99Db);
    EXPECT_LT (p.maximumDb, 13.0);

    // The same noise through a comb ringing at 50 Hz intervals: its peaks stand far higher.
    auto comb = noise;
    const auto period = (size_t) (rate / 50.0);
    for (size_t i = period; i < comb.size(); ++i)
        comb[i] += 0.97 * comb[i - period];
    EXPECT_GT (roommeasures::tailPeakiness (comb, rate, 0, 0.5, 1.5).percentile99Db, 15.0);
}

TEST (RoomMeasures, LateCorrelationOfIndependentEqualAndDelayedSides)
{
    const auto left = decayingNoise (1.2, 2.0, 1);
    const auto right = decayingNoise (1.2, 2.0, 2);
    EXPECT_LT (roommeasures::lateCorrelation (left, right, rate, 0), 0.03);
    EXPECT_NEAR (roommeasures::lateCorrelation (left, left, rate, 0), 1.0, 1e-9);

    auto inverted = left, delayed = left;
    for (auto& v : inverted)
        v = -v;
    for (size_t i = delayed.size(); i-- > 24;)
        delayed[i] = delayed[i - 24]; // half a millisecond
    EXPECT_NEAR (roommeasures::lateCorrelation (left, inverted, rate, 0), 1.0, 1e-9);
    EXPECT_GT (roommeasures::lateCorrelation (left, delayed, rate, 0), 0.99);
}
