#pragma once

#include <cmath>

/** How the instrument reads the sustain pedal (MIDI controller 64): as the position of the dampers, not as
    a switch.

    At or below dampedUpTo the dampers rest on the strings (a pedal at rest, or a worn one resting at a
    small value): released notes damp as they always did. At or above liftedFrom they are clear of the
    strings: released notes ring on. In between they touch the strings lightly, and a released note decays
    by dampingDbPerSecond: faster the further the pedal comes up, continuous at both ends.
*/
namespace sustainpedal
{
/** Positions up to this one hold the dampers down. */
constexpr int dampedUpTo = 16;

/** Positions from this one on hold the dampers fully up. */
constexpr int liftedFrom = 100;

/** How fast a damper that has just touched its string silences it: 60 dB in the release time. */
constexpr double fullDampingDbPerSecond = 60.0 / 0.18;

/** How sharply the damping falls away as the pedal goes down: the rate at the middle of the range is
    about e^(-k/2) of the full damping.
*/
constexpr double curveSteepness = 5.8;

/** True when the dampers are off the strings at all (held notes ring, at least partly). */
constexpr bool liftsDampers (int position) noexcept
{
    return position > dampedUpTo;
}

/** True when the dampers are fully clear of the strings. */
constexpr bool fullyLifted (int position) noexcept
{
    return position >= liftedFrom;
}

/** The decay, in dB per second, that the dampers add to a released note at this position: 0 when they
    are fully up; fullDampingDbPerSecond just above dampedUpTo, falling exponentially to 0 at liftedFrom.
    Only meaningful above dampedUpTo, where notes do not simply end.
*/
inline double dampingDbPerSecond (int position) noexcept
{
    if (fullyLifted (position))
        return 0.0;

    const auto x = (double) (position - dampedUpTo) / (double) (liftedFrom - dampedUpTo);
    const auto floor = std::exp (-curveSteepness);
    return fullDampingDbPerSecond * (std::exp (-curveSteepness * x) - floor) / (1.0 - floor);
}
} // namespace sustainpedal
