// The touch's curve, calibration and table exchange on their own, against the curve's definition
// computed here in long double.

#include "ThreadsAtOnce.h"

#include "touch/TouchCalibration.h"
#include "touch/TouchCurve.h"
#include "touch/TouchResponse.h"
#include "touch/VelocityTableExchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{
using touch::TouchSettings;

// The definition: x = clamp ((v - S) / (H - S), 0, 1), c = 1 + 126 x^(4^-k).
long double definition (const TouchSettings& s, int v)
{
    auto x = ((long double) v - s.softest) / ((long double) s.hardest - s.softest);
    x = x < 0 ? 0 : (x > 1 ? 1 : x);
    return 1.0L + 126.0L * std::pow (x, std::pow (4.0L, (long double) -s.shape));
}

std::string describe (const TouchSettings& s)
{
    return "S " + std::to_string (s.softest) + " H " + std::to_string (s.hardest) + " k " + std::to_string (s.shape);
}
} // namespace

TEST (TouchCurve, FollowsItsDefinitionEverywhere)
{
    const TouchSettings cases[] = {
        { 1, 127, 0.0 },  { 20, 100, 0.0 }, { 20, 100, 0.5 },  { 20, 100, -0.5 },
        { 35, 110, 1.0 }, { 1, 2, -1.0 },   { 126, 127, 0.3 }, { 30, 100, -0.25 },
    };

    for (const auto& s : cases)
    {
        const auto table = touch::makeVelocityTable (s);
        EXPECT_EQ (table[0], 0.0f) << describe (s);

        for (int v = 1; v <= 127; ++v)
        {
            const auto expected = definition (s, v);
            EXPECT_NEAR ((double) touch::playedVelocity (s, v), (double) expected, 1e-12) << describe (s) << " v " << v;
            EXPECT_NEAR ((double) table[(size_t) v], (double) expected, 1e-5) << describe (s) << " v " << v;

            // Never falling: a harder touch never plays softer.
            if (v > 1)
            {
                EXPECT_GE (table[(size_t) v], table[(size_t) v - 1]) << describe (s) << " v " << v;
            }
        }

        EXPECT_EQ (table[(size_t) s.softest], 1.0f) << describe (s);
        EXPECT_EQ (table[(size_t) s.hardest], 127.0f) << describe (s);
    }
}

TEST (TouchCurve, TheDefaultsLeaveEveryVelocityExactlyAsItIs)
{
    const auto table = touch::makeVelocityTable ({});

    for (int v = 1; v <= 127; ++v)
        EXPECT_EQ (table[(size_t) v], (float) v) << v;
}

TEST (TouchCurve, TheShapeBendsTheMiddleToItsSide)
{
    // At the middle of the range x = 1/2: c = 1 + 126 / 2^(4^-k).
    struct Case
    {
        double shape, middle;
    };
    const Case cases[] = { { 0.0, 64.0 },
                           { 0.5, 1.0 + 126.0 * std::sqrt (0.5) },
                           { -0.5, 32.5 },
                           { 1.0, 1.0 + 126.0 * std::pow (0.5, 0.25) },
                           { -1.0, 1.0 + 126.0 / 16.0 } };

    for (const auto& c : cases)
        EXPECT_NEAR (touch::playedVelocity ({ 20, 100, c.shape }, 60.0), c.middle, 1e-12) << c.shape;
}

TEST (TouchCurve, NamedCurvesAreValidSettings)
{
    for (const auto& curve : touch::namedCurves)
    {
        const auto s = curve.settings;
        EXPECT_EQ (touch::makeSettings (s.softest, s.hardest, s.shape), s) << curve.name;
    }

    EXPECT_EQ (touch::namedCurves[0].settings, TouchSettings {});
}

TEST (TouchCurve, SettingsFromDamagedNumbersTakeTheNearestValidValueOrTheDefault)
{
    const auto none = std::optional<double> {};
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        std::optional<double> s, h, k;
        TouchSettings expected;
    };
    const Case cases[] = {
        { none, none, none, { 1, 127, 0.0 } },
        { 20.0, 100.0, 0.25, { 20, 100, 0.25 } },
        { 20.4, 99.6, 0.12345, { 20, 100, 0.123 } },
        { 0.0, 200.0, 3.0, { 1, 127, 1.0 } },
        { -50.0, 1.0, -7.0, { 1, 2, -1.0 } },
        { 127.0, 127.0, 0.0, { 126, 127, 0.0 } }, // softest brought to 126, hardest above it
        { 126.0, none, none, { 126, 127, 0.0 } },
        { 100.0, 20.0, 0.5, { 1, 127, 0.5 } }, // hardest below softest: the default range
        { 60.0, 60.0, none, { 1, 127, 0.0 } }, // no range at all
        { none, 50.0, none, { 1, 50, 0.0 } },
        { 90.0, none, none, { 90, 127, 0.0 } },
        { nan, inf, -inf, { 1, 127, 0.0 } },
        { 30.0, 100.0, -0.0004, { 30, 100, 0.0 } },
    };

    for (const auto& c : cases)
    {
        const auto got = touch::makeSettings (c.s, c.h, c.k);
        EXPECT_EQ (got, c.expected) << describe (got);
        EXPECT_FALSE (std::signbit (got.shape) && std::abs (got.shape) < 1e-300);
    }
}

TEST (TouchCalibration, TakesTheSoftestAndHardestReceived)
{
    const TouchSettings before { 10, 90, 0.7 };

    struct Case
    {
        std::vector<int> received;
        TouchSettings expected;
    };
    const Case cases[] = {
        { {}, before },
        { { 64 }, before },
        { { 64, 64, 64 }, before },
        { { 0, 128, -3, 200 }, before }, // not notes
        { { 30, 100 }, { 30, 100, 0.0 } },
        { { 50, 30, 70, 100, 45, 99 }, { 30, 100, 0.0 } },
        { { 127, 1 }, { 1, 127, 0.0 } },
        { { 64, 65 }, { 64, 65, 0.0 } },
    };

    for (const auto& c : cases)
    {
        touch::TouchCalibration calibration;
        for (auto v : c.received)
            calibration.receive (v);

        EXPECT_EQ (calibration.settingsOr (before), c.expected) << c.received.size();
        EXPECT_EQ (calibration.hasRange(), c.expected != before);
    }
}

TEST (TouchResponse, CalibrationPlaysThroughTheCurveAsItFormsAndKeepsIt)
{
    TouchResponse response;
    const TouchSettings before { 10, 90, 0.7 };
    response.setSettings (before);
    const auto beforeAt = [&] (int v) { return (float) touch::playedVelocity (before, v); };

    response.startCalibrating();
    EXPECT_TRUE (response.isCalibrating());

    // The first note has no range to go by: it plays through the settings as they were.
    EXPECT_EQ (response.play (60), beforeAt (60));
    EXPECT_EQ (response.getSettings(), before);

    // From the second different velocity on, the range received spans 1 to 127.
    for (int v = 30; v <= 100; v += 10)
        response.play (v);

    EXPECT_EQ (response.getSettings(), (TouchSettings { 30, 100, 0.0 }));
    EXPECT_EQ (response.play (100), 127.0f);
    EXPECT_EQ (response.play (30), 1.0f);
    EXPECT_EQ (response.play (65), 64.0f);

    response.stopCalibrating();
    EXPECT_FALSE (response.isCalibrating());
    EXPECT_EQ (response.getSettings(), (TouchSettings { 30, 100, 0.0 }));
    EXPECT_EQ (response.play (100), 127.0f);
    EXPECT_EQ (response.play (120), 127.0f);
    EXPECT_EQ (response.play (30), 1.0f);
    EXPECT_EQ (response.play (20), 1.0f);

    // A new calibration starts afresh; one with a single note leaves the curve as it was.
    response.startCalibrating();
    EXPECT_EQ (response.play (50), 1.0f + 126.0f * 20.0f / 70.0f);
    response.play (50);
    response.stopCalibrating();
    EXPECT_EQ (response.getSettings(), (TouchSettings { 30, 100, 0.0 }));

    // And one without any note too.
    response.startCalibrating();
    response.stopCalibrating();
    EXPECT_EQ (response.getSettings(), (TouchSettings { 30, 100, 0.0 }));
}

TEST (TouchResponse, TheWindowReadsTheVelocitiesReceivedInOrder)
{
    TouchResponse response;
    std::vector<int> read (TouchResponse::ringSize * 2);

    EXPECT_EQ (response.readReceived (read.data(), (int) read.size()), 0);

    for (int v : { 5, 90, 127, 1 })
        response.play (v);
    response.play (0); // not a note

    ASSERT_EQ (response.readReceived (read.data(), 3), 3);
    EXPECT_EQ (read[0], 5);
    EXPECT_EQ (read[1], 90);
    EXPECT_EQ (read[2], 127);
    ASSERT_EQ (response.readReceived (read.data(), (int) read.size()), 1);
    EXPECT_EQ (read[0], 1);

    // Nobody reading: the ring keeps the oldest it has room for and drops the rest.
    for (int i = 0; i < TouchResponse::ringSize + 10; ++i)
        response.play (1 + i % 127);

    const auto count = response.readReceived (read.data(), (int) read.size());
    ASSERT_GT (count, 0);
    ASSERT_LE (count, TouchResponse::ringSize);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ (read[(size_t) i], 1 + i % 127);
}

TEST (VelocityTableExchange, ReadersSeeOnlyWholeTablesWhileTheyArePublished)
{
    // Each table is one value throughout: a reader that ever saw a mixture, or a freed table's
    // leftovers, would read a value that belongs to no table.
    touch::VelocityTableExchange exchange;
    std::atomic<bool> done { false };
    std::atomic<int> wrong { 0 }, reads { 0 };

    testsupport::onThreadsAtOnce (2,
                                  [&] (int thread)
                                  {
                                      if (thread == 0)
                                      {
                                          for (int i = 1; i <= 20000; ++i)
                                          {
                                              touch::VelocityTable table;
                                              table.fill ((float) (i % 100 + 1));
                                              exchange.publish (table);
                                          }
                                          done.store (true);
                                          return;
                                      }

                                      while (! done.load())
                                      {
                                          const auto first = exchange.read (1);
                                          const auto last = exchange.read (127);
                                          if (first < 0.0f || first > 127.0f || last < 0.0f || last > 127.0f
                                              || std::abs (first - std::floor (first)) > 0.0f)
                                              wrong.fetch_add (1);
                                          reads.fetch_add (1);
                                      }
                                  });

    EXPECT_EQ (wrong.load(), 0);
    EXPECT_GT (reads.load(), 0);

    touch::VelocityTable last;
    last.fill (7.0f);
    exchange.publish (last);
    EXPECT_EQ (exchange.read (1), 7.0f);
    EXPECT_EQ (exchange.read (500), 7.0f); // clamped to 127
    EXPECT_EQ (exchange.read (-5), 7.0f);
}

// A note-on still being played by the audio thread while a calibration ends and the next begins must not
// hand the old range to the new run: the new run, hearing one velocity only, has no range.
TEST (TouchResponse, ARestartedCalibrationNeverCarriesOverTheRangeBefore)
{
    TouchResponse response;
    const TouchSettings before { 10, 90, 0.7 };
    response.setSettings (before);

    std::atomic<bool> running { true };
    std::atomic<bool> onlyOneVelocity { false };
    std::atomic<int> singlesPlayed { 0 };
    std::thread audio (
        [&]
        {
            for (int i = 0; running.load(); ++i)
            {
                const auto single = onlyOneVelocity.load();
                response.play (single ? 64 : (i % 2 == 0 ? 20 : 120));
                if (single)
                    singlesPlayed.fetch_add (1);
            }
        });

    int carriedOver = 0;
    constexpr int rounds = 20000;
    for (int round = 0; round < rounds; ++round)
    {
        onlyOneVelocity.store (false);
        response.startCalibrating();
        while (! response.getCalibrationProgress().hasRange())
            std::this_thread::yield();

        // From now on one velocity only; then stopped and at once started again, while the audio thread
        // plays on.
        onlyOneVelocity.store (true);
        const auto singles = singlesPlayed.load();
        while (singlesPlayed.load() == singles)
            std::this_thread::yield();
        response.cancelCalibrating();
        response.startCalibrating();

        // What the note being played meanwhile left behind is in place once two more have been played.
        const auto restarted = singlesPlayed.load();
        while (singlesPlayed.load() < restarted + 2)
            std::this_thread::yield();
        carriedOver += response.getSettings() != before ? 1 : 0;
        response.cancelCalibrating();
    }

    running.store (false);
    audio.join();
    EXPECT_EQ (carriedOver, 0) << "of " << rounds << " restarts";
}
