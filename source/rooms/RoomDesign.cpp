/*
 * Turns a room kind into its design, starting from RoomDesign's defaults and overriding them per
 * room, and finds the slowest band of a design.
 */
#include "rooms/RoomDesign.h"

#include <algorithm>

namespace rooms
{
RoomDesign designFor (RoomKind room) noexcept
{
    RoomDesign d;

    switch (room)
    {
        case RoomKind::chamber:
            d.decayMid = 1.5;
            d.decayLow = 1.75;
            d.decayHigh = 0.55;
            d.preDelay = 0.002;
            d.shortestLine = 0.008;
            d.longestLine = 0.28;
            d.modulationDepth = 0.001;
            d.diffusion = 0.7;
            d.outputGain = 3.08;
            break;

        case RoomKind::cathedral:
            d.decayMid = 5.0;
            d.decayLow = 5.9;
            d.decayHigh = 1.65;
            d.preDelay = 0.012;
            d.shortestLine = 0.018;
            d.longestLine = 0.28;
            d.modulationDepth = 0.0005;
            d.diffusion = 1.0;
            d.outputGain = 2.1;
            break;

        // These two return the defaults as they are, so changing a default changes both; the
        // chamber and cathedral also inherit their shelf corners.
        case RoomKind::hall:
        case RoomKind::classic: break;
    }

    return d;
}

double longestDecay (const RoomDesign& design) noexcept
{
    // For the cathedral this is 5.9, from decayLow.
    return std::max ({ design.decayMid, design.decayLow, design.decayHigh });
}
} // namespace rooms
