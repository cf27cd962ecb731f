// The rooms' parts without the framework: the shelves against their analogue prototypes, the network's
// delays and absorption against Jot's rule, its stability, and a room's silence costing nothing.

#include "rooms/FeedbackDelayNetwork.h"
#include "rooms/Room.h"
#include "rooms/RoomMixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <vector>

namespace
{
using rooms::RoomKind;

constexpr double pi = 3.14159265358979323846;
constexpr RoomKind ownRooms[] = { RoomKind::chamber, RoomKind::hall, RoomKind::cathedral };
constexpr double rates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };

// |(j w + a) / (j w + b)| with w the prewarped frequency over the corner: the shelf's definition.
double analogueShelf (double hz, double cornerHz, double rate, double a, double b)
{
    const auto w = std::tan (pi * hz / rate) / std::tan (pi * cornerHz / rate);
    return std::sqrt ((w * w + a * a) / (w * w + b * b));
}

// The decay the network's loop filters give a line at a frequency, in seconds to fall 60 dB.
double decayOfLine (const rooms::FeedbackDelayNetwork& fdn, int line, double hz, double rate)
{
    const auto dbPerPass = -20.0 * std::log10 (fdn.loopGainAt (line, hz));
    return 60.0 / (dbPerPass * rate / fdn.lengths()[(size_t) line]);
}
} // namespace

TEST (ShelfFilter, MatchesItsAnaloguePrototypeAndHalvesItsGainAtTheCorner)
{
    for (const auto rate : rates)
        for (const auto gain : { 0.25, 0.8, 1.6 })
        {
            const auto low = rooms::ShelfFilter::lowShelf (300.0, gain, rate);
            const auto high = rooms::ShelfFilter::highShelf (3000.0, gain, rate);
            const auto r = std::sqrt (gain);
            for (const auto hz : { 20.0, 125.0, 300.0, 1000.0, 3000.0, 8000.0, 16000.0 })
            {
                EXPECT_NEAR (low.magnitudeAt (hz, rate), analogueShelf (hz, 300.0, rate, r, 1.0 / r), 1e-9);
                EXPECT_NEAR (high.magnitudeAt (hz, rate), gain * analogueShelf (hz, 3000.0, rate, 1.0 / r, r), 1e-9);
            }
            EXPECT_NEAR (low.magnitudeAt (300.0, rate), r, 1e-9);
            EXPECT_NEAR (high.magnitudeAt (3000.0, rate), r, 1e-9);

            // The running filter agrees with the formula: a 1 kHz tone through it, its steady level.
            auto f = high;
            double sumIn = 0.0, sumOut = 0.0;
            for (int n = 0; n < (int) rate; ++n)
            {
                const auto x = (float) std::sin (2.0 * pi * 1000.0 * n / rate);
                const auto y = f.process (x);
                if (n > (int) rate / 2)
                {
                    sumIn += (double) x * x;
                    sumOut += (double) y * y;
                }
            }
            EXPECT_NEAR (std::sqrt (sumOut / sumIn), high.magnitudeAt (1000.0, rate), 1e-3);
        }
}

TEST (FeedbackDelayNetwork, DelaysAreDistinctPrimesLongEnoughForTheDecayAtEveryRate)
{
    for (const auto kind : ownRooms)
        for (const auto rate : rates)
        {
            const auto design = rooms::designFor (kind);
            rooms::FeedbackDelayNetwork fdn;
            fdn.prepare (design, rate);
            const auto& lengths = fdn.lengths();

            for (size_t i = 0; i < lengths.size(); ++i)
            {
                for (int d = 2; d * d <= lengths[i]; ++d)
                    ASSERT_NE (lengths[i] % d, 0) << lengths[i];
                if (i > 0)
                    EXPECT_GT (lengths[i], lengths[i - 1]);
            }

            const auto totalSeconds = std::accumulate (lengths.begin(), lengths.end(), 0.0) / rate;
            EXPECT_GT (totalSeconds, 0.2 * rooms::longestDecay (design)) << (int) kind << " at " << rate;
            EXPECT_NEAR (lengths.front() / rate, design.shortestLine, 0.002);
            EXPECT_NEAR (lengths.back() / rate, design.longestLine, 0.002);
        }
}

TEST (FeedbackDelayNetwork, EveryLineDecaysAtTheSameRateAtEachFrequency)
{
    for (const auto kind : ownRooms)
        for (const auto rate : rates)
        {
            const auto design = rooms::designFor (kind);
            rooms::FeedbackDelayNetwork fdn;
            fdn.prepare (design, rate);

            // At the design's plateaux and mid band, each line's decay is the target (Jot's rule)...
            EXPECT_NEAR (decayOfLine (fdn, 0, 1.0, rate) / design.decayLow, 1.0, 0.01);
            EXPECT_NEAR (decayOfLine (fdn, 0, rate * 0.4999, rate) / design.decayHigh, 1.0, 0.03);

            // ...and whichever line a mode lives in, it dies alike: to within 3 %, as a first-order shelf's
            // response in dB follows its gain closely but not exactly between the plateaux.
            for (const auto hz : { 125.0, 500.0, 1000.0, 4000.0, 8000.0 })
            {
                const auto reference = decayOfLine (fdn, 0, hz, rate);
                for (int line = 1; line < rooms::FeedbackDelayNetwork::numLines; ++line)
                    EXPECT_NEAR (decayOfLine (fdn, line, hz, rate) / reference, 1.0, 0.03) << hz << " Hz";
            }
        }
}

TEST (Room, ANoiseBurstDiesAwayAndTheSilentRoomGoesIdle)
{
    for (const auto kind : ownRooms)
    {
        rooms::Room room;
        const auto rate = 48000.0;
        const auto design = rooms::designFor (kind);
        room.prepare (design, rate, 256);
        ASSERT_TRUE (room.isIdle());

        std::mt19937 random (3);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        std::vector<float> left (256), right (256);
        std::vector<double> blockEnergy;

        // 0.1 s of loud noise, then silence while the tail falls 160 dB and a second more.
        const auto blocks = (int) ((160.0 / 60.0 * design.decayLow + 1.0) * rate / 256);
        for (int b = 0; b < blocks; ++b)
        {
            for (size_t i = 0; i < left.size(); ++i)
            {
                left[i] = b * 256 < 4800 ? noise (random) : 0.0f;
                right[i] = b * 256 < 4800 ? noise (random) : 0.0f;
            }
            room.process (left.data(), right.data(), 256);
            double e = 0.0;
            for (size_t i = 0; i < left.size(); ++i)
            {
                ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i]));
                e += (double) left[i] * left[i] + (double) right[i] * right[i];
            }
            blockEnergy.push_back (e);
        }

        const auto loudest = *std::max_element (blockEnergy.begin(), blockEnergy.end());
        EXPECT_GT (loudest, 1.0);
        // One decay after the burst the tail is at least 55 dB down, as the design asks.
        const auto oneDecayLater = (size_t) ((0.1 + design.decayLow) * rate / 256);
        EXPECT_LT (10.0 * std::log10 (blockEnergy[oneDecayLater] / loudest), -50.0);
        EXPECT_TRUE (room.isIdle());
        EXPECT_EQ (blockEnergy.back(), 0.0);
    }
}

TEST (RoomMixer, LeavesTheBlockUntouchedWithNoRoomChosenAndAddsTheChosenRoomToTheDrySound)
{
    rooms::RoomMixer mixer;
    mixer.prepare (48000.0, 128);

    std::vector<float> left (128), right (128);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = right[i] = (float) std::sin (0.05 * (double) i);
    const auto dry = left;

    mixer.process (left.data(), right.data(), 128, RoomKind::classic, 1.0f);
    EXPECT_EQ (left, dry);
    EXPECT_FALSE (mixer.isRunning());
    mixer.process (left.data(), right.data(), 128, RoomKind::hall, 0.0005f); // under the threshold
    EXPECT_EQ (left, dry);

    // Not made yet: nothing is added, as for no room at all.
    mixer.process (left.data(), right.data(), 128, RoomKind::hall, 1.0f);
    EXPECT_EQ (left, dry);
    EXPECT_FALSE (mixer.isRunning());

    // Chosen: the dry sound first, unchanged until the room's first arrival (over 10 ms).
    mixer.makeReady (RoomKind::hall);
    mixer.process (left.data(), right.data(), 128, RoomKind::hall, 1.0f);
    EXPECT_EQ (left, dry);
    EXPECT_TRUE (mixer.isRunning());
}

// While one room rings out and another fills, each hears the dry sound alone: what the two give together is
// what each gives on its own, so the new room never takes in the old one's tail.
TEST (RoomMixer, TwoRoomsAtASwitchEachHearTheDrySoundAlone)
{
    constexpr int block = 256;
    constexpr int blocks = 80; // the switch at block 20, then 1.3 s of both

    // The sound of the rooms made ready, chosen in turn, for a block of noise each time.
    const auto render = [&] (std::vector<RoomKind> ready, RoomKind before, RoomKind after)
    {
        rooms::RoomMixer mixer;
        mixer.prepare (48000.0, block);
        for (const auto room : ready)
            mixer.makeReady (room);

        std::vector<float> out;
        unsigned int noise = 1;
        for (int b = 0; b < blocks; ++b)
        {
            std::vector<float> left (block), right (block);
            for (int i = 0; i < block; ++i)
            {
                noise = noise * 1664525u + 1013904223u;
                left[(size_t) i] = right[(size_t) i] = (float) noise / 4294967296.0f - 0.5f;
            }
            const auto dry = left;
            mixer.process (left.data(), right.data(), block, b < 20 ? before : after, 1.0f);
            for (int i = 0; i < block; ++i)
                out.push_back (left[(size_t) i] - dry[(size_t) i]);
        }
        return out;
    };

    const auto both = render ({ RoomKind::chamber, RoomKind::hall }, RoomKind::chamber, RoomKind::hall);
    const auto chamberAlone = render ({ RoomKind::chamber }, RoomKind::chamber, RoomKind::classic);
    const auto hallAlone = render ({ RoomKind::hall }, RoomKind::classic, RoomKind::hall);

    double largest = 0.0, worst = 0.0;
    for (size_t i = 0; i < both.size(); ++i)
    {
        largest = std::max (largest, (double) std::abs (both[i]));
        worst = std::max (worst, (double) std::abs (both[i] - (chamberAlone[i] + hallAlone[i])));
    }

    ASSERT_GT (largest, 0.01);
    EXPECT_LT (worst, 1.0e-5 * largest);
}
