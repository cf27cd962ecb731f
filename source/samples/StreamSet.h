#pragma once

#include "samples/SampleStream.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

/** One engine's streams, and the queue that carries its voices' requests to the streamer.

    The queue is single-producer, single-consumer and lock-free: the voices add requests on the audio
    thread (one at a time, under the engine's lock), the streamer takes them on its own thread. A request
    that finds the queue full is dropped; its note then plays its head and fades, counted as a
    starvation.
*/
class StreamSet final
{
public:
    explicit StreamSet (int numStreams);

    int size() const noexcept { return (int) streams.size(); }
    SampleStream& operator[] (int index) noexcept { return *streams[(size_t) index]; }

    /** Starts a stream for a note of a streamed sample and asks the streamer to fill it (audio thread). */
    void start (SampleStream& stream, const DecodedSample& sample) noexcept;

    /** Counts a note that ran out of streamed frames and faded out (audio thread). */
    void noteStarvation() noexcept { starvations.fetch_add (1, std::memory_order_relaxed); }
    int getNumStarvations() const noexcept { return starvations.load (std::memory_order_relaxed); }

    /** While set (the host renders offline), a voice waits for its frames instead of fading out. */
    void setWaitsForStreams (bool shouldWait) noexcept { waits.store (shouldWait, std::memory_order_relaxed); }
    bool waitsForStreams() const noexcept { return waits.load (std::memory_order_relaxed); }

    /** Hands every queued request to its stream (the streamer's thread). */
    void takeRequests();

private:
    struct Request
    {
        SampleStream* stream = nullptr;
        const DecodedSample* sample = nullptr;
        juce::uint32 generation = 0;
    };

    static constexpr int queueSize = 256;

    std::vector<std::unique_ptr<SampleStream>> streams;
    juce::AbstractFifo queue { queueSize };
    std::array<Request, queueSize> requests;
    std::atomic<int> starvations { 0 };
    std::atomic<bool> waits { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StreamSet)
};
