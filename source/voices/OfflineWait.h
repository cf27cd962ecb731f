#pragma once

#include <juce_core/juce_core.h>

#include <limits>

/** How long an engine's voices may still wait for streamed frames while the host renders offline: all of
    them together, for the block being rendered. A disk that stalls delays an export (and anything waiting
    for the engine meanwhile, such as a host's prepare or release) by at most secondsPerBlock per block;
    past that, a voice still short of frames fades out as it would live, counted as a starvation, and the
    export goes on.
*/
class OfflineWait final
{
public:
    static constexpr double secondsPerBlock = 2.0;

    /** Called as each block starts (audio thread). */
    void beginBlock() noexcept { deadline = juce::Time::getMillisecondCounterHiRes() + secondsPerBlock * 1000.0; }

    /** The millisecond counter's value at which waiting stops for this block. */
    double getDeadline() const noexcept { return deadline; }

private:
    double deadline = std::numeric_limits<double>::infinity(); // no block begun: no bound but the voice's own
};
