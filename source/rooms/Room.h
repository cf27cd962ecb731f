#pragma once

#include "rooms/DelayLine.h"
#include "rooms/Diffuser.h"
#include "rooms/FeedbackDelayNetwork.h"
#include "rooms/RoomDesign.h"
#include "rooms/ShelfFilter.h"

#include <array>
#include <vector>

namespace rooms
{
/** One room, in the dsp module's shape: prepare with the rate and block size, process in place, reset.
    The sound goes through a pre-delay (the first reflection's wait), four allpass diffusers (density from
    the first arrival on), the feedback delay network and a tone corrector that gives each band the same
    energy whatever its decay. Once its input and its tail have both been silent for longer than its
    longest delay, it clears itself and costs nothing until sound comes again.
*/
class Room final
{
public:
    /** Allocates every line for this rate: not on the audio thread. */
    void prepare (const RoomDesign& design, double sampleRate, int maximumBlockSize);
    void reset() noexcept;

    /** Replaces the samples with the room's response to them: stereo in place, or mono when right is null
        (the two sides summed at equal power, which never cancel: they are uncorrelated).
    */
    void process (float* left, float* right, int numSamples) noexcept;

    /** True once the room has fallen silent (or was never fed): processing silence then only checks it. */
    bool isIdle() const noexcept { return idle; }

    const FeedbackDelayNetwork& network() const noexcept { return fdn; }
    double sampleRate() const noexcept { return rate; }

private:
    FeedbackDelayNetwork fdn;
    DelayLine preDelay;
    int preDelaySamples = 1;
    std::array<Diffuser, 4> diffusers;
    std::array<ShelfFilter, 2> toneLow, toneHigh; // left, right
    float outputGain = 1.0f;
    double rate = 48000.0;

    std::vector<float> diffused, wetLeft, wetRight; // one block's worth, made at prepare

    bool idle = true;
    int silentSamples = 0;
    int silenceBeforeIdle = 0;
};
} // namespace rooms
