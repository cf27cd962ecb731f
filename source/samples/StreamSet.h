#pragma once

#include "samples/SampleStream.h"

#include <atomic>
#include <memory>
#include <vector>

/** One engine's streams, from which its voices ask the streamer for frames.

    A request is the stream's own: starting a stream marks it as wanting its new use filled, and the
    streamer looks at every stream on each pass and takes the latest use of each. However many notes start
    between two passes, there is never more to take than there are streams, and nothing is lost: a stream
    restarted before the streamer looked is simply taken with its latest use.
*/
class StreamSet final
{
public:
    explicit StreamSet (int numStreams);

    int size() const noexcept { return (int) streams.size(); }
    SampleStream& operator[] (int index) noexcept { return *streams[(size_t) index]; }

    /** Starts a stream for a note that plays a streamed sample at framesPerSecond of its frames per second,
        and asks the streamer to fill it (audio thread).
    */
    void start (SampleStream& stream, const DecodedSample& sample, double framesPerSecond) noexcept;

    /** Counts a note that ran out of streamed frames and faded out (audio thread). */
    void noteStarvation() noexcept { starvations.fetch_add (1, std::memory_order_relaxed); }
    int getNumStarvations() const noexcept { return starvations.load (std::memory_order_relaxed); }

    /** While set (the host renders offline), a voice waits for its frames instead of fading out. */
    void setWaitsForStreams (bool shouldWait) noexcept { waits.store (shouldWait, std::memory_order_relaxed); }
    bool waitsForStreams() const noexcept { return waits.load (std::memory_order_relaxed); }

private:
    std::vector<std::unique_ptr<SampleStream>> streams;
    std::atomic<int> starvations { 0 };
    std::atomic<bool> waits { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StreamSet)
};
