#pragma once

#include "rooms/Room.h"
#include "rooms/RoomKind.h"

#include <array>
#include <vector>

namespace rooms
{
/** The rooms of our own, sent the output and added to it: the chosen room's send follows the Reverb
    mix, every other room's falls to zero, each in a 20 ms glide, and a room whose send is zero rings out
    its tail and then costs nothing. The dry signal passes untouched. Audio thread after prepare.
*/
class RoomMixer final
{
public:
    /** Allocates the rooms and the scratch buffers: not on the audio thread. */
    void prepare (double sampleRate, int maximumBlockSize);
    void reset() noexcept;

    /** Adds the rooms' sound to the block; chosen is the room heard from now on (the classic room means
        none of these), mix the Reverb setting as a fraction.
    */
    void process (float* left, float* right, int numSamples, RoomKind chosen, float mix) noexcept;

    /** Whether any room still sounds or is being sent anything. */
    bool isRunning() const noexcept;

private:
    struct Channel
    {
        RoomKind kind;
        Room room;
        float send = 0.0f;
    };

    std::array<Channel, 3> channels {
        { { RoomKind::chamber, {}, 0.0f }, { RoomKind::hall, {}, 0.0f }, { RoomKind::cathedral, {}, 0.0f } }
    };
    std::vector<float> scratchLeft, scratchRight;
    float sendStep = 1.0f;
    bool sendsStartAtTarget = true; // the first block after a prepare: nothing was heard before it
};
} // namespace rooms
