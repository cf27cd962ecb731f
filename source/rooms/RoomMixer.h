#pragma once

#include "rooms/Room.h"
#include "rooms/RoomKind.h"

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

namespace rooms
{
/** The rooms of our own, sent the output and added to it: the chosen room's send follows the Reverb
    mix, every other room's falls to zero, each in a 20 ms glide, and a room whose send is zero rings out
    its tail and then costs nothing. The dry signal passes untouched.

    A room's delay lines (a few MiB) are made only once it is first chosen, so an instance that plays the
    classic room holds none: makeReady builds it on the calling thread (never the audio thread) and then
    hands it to the audio thread, which leaves alone every room not yet handed over.
*/
class RoomMixer final
{
public:
    /** Takes the rate and block size, makes the scratch buffers and prepares again every room already
        made, for this rate. Not on the audio thread, and not while it processes (the host's promise for
        prepareToPlay).
    */
    void prepare (double sampleRate, int maximumBlockSize);
    void reset() noexcept;

    /** Makes a room's delay lines for the prepared rate, once; any thread but the audio thread. */
    void makeReady (RoomKind room);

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
        std::atomic<bool> ready { false }; // set once the room is made; the audio thread reads it
    };

    std::array<Channel, 3> channels {
        { { RoomKind::chamber, {}, 0.0f, {} }, { RoomKind::hall, {}, 0.0f, {} }, { RoomKind::cathedral, {}, 0.0f, {} } }
    };

    // Taken only by prepare and makeReady, never on the audio thread.
    std::mutex making;
    double rate = 44100.0;
    int blockSize = 512;
    std::vector<float> scratchLeft, scratchRight, wetLeft, wetRight;
    float sendStep = 1.0f;
    bool sendsStartAtTarget = true; // the first block after a prepare: nothing was heard before it
};
} // namespace rooms
