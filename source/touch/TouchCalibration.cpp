/*
 * Keeps a running minimum and maximum of the velocities played, and offers them as settings once
 * they differ.
 */
#include "touch/TouchCalibration.h"

#include <algorithm>

namespace touch
{
void TouchCalibration::receive (int velocity) noexcept
{
    if (velocity < lowestVelocity || velocity > highestVelocity)
        return;

    // The starting values, 128 and 0, lie outside the valid range, so the first note replaces
    // both.
    softest = std::min (softest, velocity);
    hardest = std::max (hardest, velocity);
    notesHeard = std::min (notesHeard + 1, mostNotesCounted);
}

TouchSettings TouchCalibration::settingsOr (const TouchSettings& current) const noexcept
{
    if (! hasRange())
        return current;

    return { softest, hardest, 0.0 };
}
} // namespace touch
