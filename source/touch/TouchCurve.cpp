/*
 * Turns loose numbers into valid settings, and settings into played velocities. makeSettings()
 * guarantees a hardest above the softest, which playedVelocity() needs for its division, and
 * makeVelocityTable() works the curve out ahead so that a note costs only a lookup.
 */
#include "touch/TouchCurve.h"

#include <algorithm>
#include <cmath>

namespace touch
{
TouchSettings makeSettings (std::optional<double> softest, std::optional<double> hardest, std::optional<double> shape)
{
    const TouchSettings defaults;
    const auto velocity = [] (std::optional<double> value, int fallback, int lowest, int highest)
    {
        if (! value || ! std::isfinite (*value))
            return fallback;

        return (int) std::lround (std::clamp (*value, (double) lowest, (double) highest));
    };

    TouchSettings settings;
    settings.softest = velocity (softest, defaults.softest, lowestVelocity, highestVelocity - 1);
    settings.hardest = velocity (hardest, defaults.hardest, lowestVelocity + 1, highestVelocity);

    // Each value can be valid alone and the pair still not: softest 90 with hardest 60 gives 1 and
    // 127. The shape is kept.
    if (settings.hardest <= settings.softest)
    {
        settings.softest = defaults.softest;
        settings.hardest = defaults.hardest;
    }

    if (shape && std::isfinite (*shape))
        settings.shape =
            std::round (std::clamp (*shape, lowestShape, highestShape) * 1000.0) / 1000.0 + 0.0; // never -0

    return settings;
}

double playedVelocity (const TouchSettings& settings, double received) noexcept
{
    const auto span = (double) (settings.hardest - settings.softest);
    const auto x = std::clamp ((received - (double) settings.softest) / span, 0.0, 1.0);
    // Shape 0.5 gives exponent 0.5: over 1 to 127, a received 64 has x = 0.5 and plays at about
    // 90.1. Shape -0.5 gives exponent 2, and 32.5.
    const auto exponent = std::pow (4.0, -settings.shape);

    return 1.0 + 126.0 * std::pow (x, exponent);
}

VelocityTable makeVelocityTable (const TouchSettings& settings) noexcept
{
    VelocityTable table {};

    for (int v = lowestVelocity; v <= highestVelocity; ++v)
        table[(size_t) v] = (float) playedVelocity (settings, (double) v);

    return table;
}
} // namespace touch
