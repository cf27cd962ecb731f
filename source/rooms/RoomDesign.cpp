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
            d.decayMid = 1.45;
            d.decayLow = 1.8;
            d.decayHigh = 0.55;
            d.preDelay = 0.002;
            d.shortestLine = 0.008;
            d.longestLine = 0.06;
            d.diffusion = 0.7;
            d.outputGain = 1.0;
            break;

        case RoomKind::cathedral:
            d.decayMid = 4.6;
            d.decayLow = 5.6;
            d.decayHigh = 1.5;
            d.preDelay = 0.008;
            d.shortestLine = 0.025;
            d.longestLine = 0.15;
            d.diffusion = 1.4;
            d.outputGain = 1.0;
            break;

        case RoomKind::hall:
        case RoomKind::classic:
            break;
    }

    return d;
}

double longestDecay (const RoomDesign& design) noexcept
{
    return std::max ({ design.decayMid, design.decayLow, design.decayHigh });
}
} // namespace rooms
