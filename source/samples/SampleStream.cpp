/*
 * Moves decoded frames from a streamer to one voice through a ring. begin publishes a request,
 * takeRequest turns it into a job, write copies frames in and advances filled, and read copies
 * them out and advances needed, which frees space for the next write. Frame numbers count from the
 * start of the whole sample, and masking one gives its slot in the ring. filled and needed each
 * pack a generation and a frame into one atomic, so a value left from an earlier use is recognised
 * and not applied to the current one.
 */
#include "samples/SampleStream.h"

#include <chrono>
#include <cstring>

namespace
{
constexpr int ringMask = SampleStream::ringFrames - 1;
static_assert ((SampleStream::ringFrames & ringMask) == 0, "the ring's size must be a power of two");
} // namespace

// Pages of its own: they take memory only once the voice has streamed, and leave with the engine.
SampleStream::SampleStream()
    : ring ((size_t) 2 * ringFrames * sizeof (float)),
      ringData (static_cast<float*> (ring.get()))
{
}

double SampleStream::secondsNow() noexcept
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

juce::uint32 SampleStream::begin (const DecodedSample& sample, double framesPerSecond) noexcept
{
    // Generation 0 means "none", so the count skips it when it wraps.
    if (++generation == 0)
        generation = 1;

    heldFrames = sample.getNumHeldFrames();

    // A lock-free publication of the request: wanted is 0 while the sample changes (see takeRequest).
    wanted.store (0, std::memory_order_relaxed);
    // Pairs with the acquire fence in takeRequest: a streamer that reads any of the new values
    // below also finds wanted changed when it looks again, and drops the mixture. Only the
    // sample's address is passed on, so the caller keeps the sample alive.
    std::atomic_thread_fence (std::memory_order_release);
    requestedSample.store (&sample, std::memory_order_relaxed);
    requestedRate.store (framesPerSecond, std::memory_order_relaxed);
    requestedAt.store (secondsNow(), std::memory_order_relaxed);
    wanted.store (generation, std::memory_order_release);
    return generation;
}

void SampleStream::end() noexcept
{
    wanted.store (0, std::memory_order_release);
}

int SampleStream::getReadableEnd() const noexcept
{
    const auto published = filled.load (std::memory_order_acquire);

    // filled still describes an earlier use, so only the head of the new sample can be read.
    if ((juce::uint32) (published >> 32) != generation)
        return heldFrames;

    return juce::jmax (heldFrames, (int) (juce::uint32) published);
}

bool SampleStream::hasFailed() const noexcept
{
    return failedGeneration.load (std::memory_order_acquire) == generation;
}

void SampleStream::read (int first, int count, float* left, float* right) noexcept
{
    // From here on the streamer may reuse everything before first.
    needed.store (pack (generation, first), std::memory_order_release);

    // Splits a copy that wraps: with first 32760 and count 20, 8 frames come from the ring's end
    // and 12 from its start.
    const auto start = first & ringMask;
    const auto before = juce::jmin (count, ringFrames - start);

    const auto copy = [&] (int channel, float* destination)
    {
        const auto* channelRing = ringData + (size_t) channel * ringFrames;
        std::memcpy (destination, channelRing + start, (size_t) before * sizeof (float));
        std::memcpy (destination + before, channelRing, (size_t) (count - before) * sizeof (float));
    };

    copy (0, left);

    if (right != nullptr)
        copy (1, right);
}

//==============================================================================
bool SampleStream::takeRequest() noexcept
{
    const auto newGeneration = wanted.load (std::memory_order_acquire);

    if (newGeneration == 0 || newGeneration == takenGeneration)
        return false;

    const auto* sample = requestedSample.load (std::memory_order_relaxed);
    const auto rate = requestedRate.load (std::memory_order_relaxed);
    const auto startedAt = requestedAt.load (std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_acquire);

    // The voice started another use while the sample was read: the next look takes that one.
    if (wanted.load (std::memory_order_relaxed) != newGeneration || sample == nullptr)
        return false;

    dropJob();
    // dropJob leaves this alone, so a use that has failed or finished is not taken on a second
    // time.
    takenGeneration = newGeneration;
    job.generation = newGeneration;
    job.sample = sample;
    // Keeps the rate positive when the request gave none, since getSecondsLeft divides by it.
    job.framesPerSecond = rate > 0.0 ? rate : sample->getSourceSampleRate();
    job.startedAt = startedAt;
    job.nextFrame = firstStreamedFrame (*sample);
    filled.store (pack (newGeneration, job.nextFrame), std::memory_order_release);
    return true;
}

bool SampleStream::jobIsWanted() const noexcept
{
    return job.sample != nullptr && job.nextFrame < job.sample->getNumFrames()
        && wanted.load (std::memory_order_acquire) == job.generation;
}

int SampleStream::getFirstNeededFrame() const noexcept
{
    const auto need = needed.load (std::memory_order_acquire);

    // Until the voice's first read of this use, it needs everything from the ring's start.
    return (juce::uint32) (need >> 32) == job.generation ? (int) (juce::uint32) need : firstStreamedFrame (*job.sample);
}

int SampleStream::getWritableFrames() const noexcept
{
    // A slot is free once its frame lies before the first needed one: with 50000 needed and 70000
    // next, 50000 + 32768 - 70000 = 12768 frames fit. write does not check this itself, so its
    // count must stay within it.
    return juce::jmax (0, getFirstNeededFrame() + ringFrames - job.nextFrame);
}

double SampleStream::getSecondsLeft (double now) const noexcept
{
    const auto need = needed.load (std::memory_order_acquire);

    // Until the voice reads from the ring it plays the head, from frame 0 when the note started.
    const auto position = (juce::uint32) (need >> 32) == job.generation ? (double) (juce::uint32) need
                                                                        : (now - job.startedAt) * job.framesPerSecond;
    // For a note at 48000 frames per second, filled to frame 60000 and started 0.25 s ago, the
    // position is 12000 and 1 s is left.
    return ((double) job.nextFrame - position) / job.framesPerSecond;
}

void SampleStream::write (const juce::AudioBuffer<float>& source, int count) noexcept
{
    const auto start = job.nextFrame & ringMask;
    const auto before = juce::jmin (count, ringFrames - start);

    for (int channel = 0; channel < juce::jmin (2, source.getNumChannels()); ++channel)
    {
        auto* channelRing = ringData + (size_t) channel * ringFrames;
        const auto* from = source.getReadPointer (channel);
        std::memcpy (channelRing + start, from, (size_t) before * sizeof (float));
        std::memcpy (channelRing, from + before, (size_t) (count - before) * sizeof (float));
    }

    job.nextFrame += count;
    // Published only after the copies, with release order, so a voice that sees the new end also
    // sees the frames before it.
    filled.store (pack (job.generation, job.nextFrame), std::memory_order_release);
}

void SampleStream::fail() noexcept
{
    failedGeneration.store (job.generation, std::memory_order_release);
    dropJob();
}

void SampleStream::dropJob() noexcept
{
    job.reader.reset();
    job.sample = nullptr;
    job.generation = 0;
}
