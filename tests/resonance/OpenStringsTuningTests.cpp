// The open strings retuned on the audio thread: each string sounds its key's recorded pitch times the
// tuning's ratio, exactly; a key the tuning leaves unmapped has no string; back at ratio 1 every string is
// as prepare made it.

#include "resonance/OpenStrings.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (OpenStringsTuning, EachStringSoundsItsRecordedPitchTimesTheTuningsRatio)
{
    std::array<std::optional<float>, OpenStrings::numKeys> recorded {};
    for (int key = 21; key <= 108; ++key)
        recorded[(size_t) key] = (float) (0.05 * (key - 60)); // a stretch, as a recording has

    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        OpenStrings strings;
        strings.setStrings (recorded);
        strings.prepare (rate);

        std::array<double, OpenStrings::numKeys> prepared {};
        for (int key = 0; key < OpenStrings::numKeys; ++key)
            prepared[(size_t) key] = strings.getStringFrequency (key);

        std::array<double, OpenStrings::numKeys> ratios {};
        for (int key = 0; key < OpenStrings::numKeys; ++key)
            ratios[(size_t) key] = key == 70 ? 0.0 : std::pow (2.0, ((key % 12) - 5.5) / 60.0) * 415.0 / 440.0;

        strings.retune (ratios);

        for (int key = 21; key <= 108; ++key)
        {
            const auto expected = key == 70 ? 0.0 : prepared[(size_t) key] * ratios[(size_t) key];
            if (prepared[(size_t) key] > 0.0)
                EXPECT_NEAR (strings.getStringFrequency (key), expected, 1.0e-9 * expected) << key << " at " << rate;
        }

        ratios.fill (1.0);
        strings.retune (ratios);

        for (int key = 0; key < OpenStrings::numKeys; ++key)
            EXPECT_EQ (strings.getStringFrequency (key), prepared[(size_t) key]) << key << " at " << rate;
    }
}
