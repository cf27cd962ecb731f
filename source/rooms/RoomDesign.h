#pragma once

#include "rooms/RoomKind.h"

namespace rooms
{
/** What makes one room: its decay in three regions (the bass below one corner, the middle, the treble
    above another), when its first reflection arrives, and how big its delays are. Times in seconds.
*/
struct RoomDesign
{
    double decayMid = 2.16;  // T60 between the corners (the high shelf takes a little of it at 1 kHz)
    double decayLow = 2.5;   // T60 towards 0 Hz
    double decayHigh = 0.75; // T60 towards the Nyquist frequency
    double lowCornerHz = 250.0;
    double highCornerHz = 3000.0;

    double preDelay = 0.004;     // before the diffusers; the first arrival adds the shortest line
    double shortestLine = 0.014; // the network's delays, spread between these two
    double longestLine = 0.3;
    double diffusion = 1.0; // scales the input diffusers' delays (1 = a hall's)

    double modulationDepth = 0.0008; // seconds either side, on every other line
    double outputGain = 3.07;        // brings the room's energy to the classic room's at the same Reverb
};

/** The design of each room but the classic one (which is the framework's reverb, not a network). */
RoomDesign designFor (RoomKind room) noexcept;

/** The longest decay of a design in any band. */
double longestDecay (const RoomDesign& design) noexcept;
} // namespace rooms
