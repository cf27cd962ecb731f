#pragma once

#include "touch/TouchCurve.h"

/** Setting the touch by playing: the softest and hardest velocities received so far become the
    softest and hardest settings, with a straight curve. Until two different velocities have arrived
    there is no range, and the settings stay as they were.
*/
namespace touch
{
class TouchCalibration
{
public:
    /** A received velocity; anything outside 1..127 is not a note and is passed over. */
    void receive (int velocity) noexcept;

    bool hasRange() const noexcept { return softest < hardest; }
    int getSoftest() const noexcept { return softest; }
    int getHardest() const noexcept { return hardest; }

    /** How many notes it has heard, held at a ceiling the window can show. */
    int getNotesHeard() const noexcept { return notesHeard; }
    static constexpr int mostNotesCounted = 0xffff;

    /** The settings found, or `current` while there is no range yet. */
    TouchSettings settingsOr (const TouchSettings& current) const noexcept;

private:
    int softest = highestVelocity + 1, hardest = lowestVelocity - 1;
    int notesHeard = 0;
};
} // namespace touch
