#pragma once

#include "rooms/DelayLine.h"

namespace rooms
{
/** Schroeder's allpass: spreads each arrival into a dense, decaying train without colouring the spectrum. */
class Diffuser final
{
public:
    void prepare (int delaySamples, float feedback)
    {
        delay = delaySamples < 1 ? 1 : delaySamples;
        gain = feedback;
        line.prepare (delay);
    }

    void reset() noexcept { line.reset(); }

    float process (float x) noexcept
    {
        const auto delayed = line.read (delay);
        const auto v = x + gain * delayed;
        line.push (v);
        return delayed - gain * v;
    }

private:
    DelayLine line;
    int delay = 1;
    float gain = 0.0f;
};
} // namespace rooms
