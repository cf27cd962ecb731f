#include "rooms/RoomMixer.h"

#include <algorithm>
#include <cmath>

namespace rooms
{
namespace
{
// The send glides over this long: short enough to follow the knob, long enough that starting or stopping
// a room's input makes no step.
constexpr double sendGlideSeconds = 0.02;

// At or below this mix (0.1 %) a room is sent nothing, as the classic room's threshold has it.
constexpr float mixThreshold = 0.001f;
} // namespace

void RoomMixer::prepare (double sampleRate, int maximumBlockSize)
{
    const std::scoped_lock lock (making);
    rate = sampleRate;
    blockSize = std::max (1, maximumBlockSize);

    for (auto& c : channels)
        if (c.ready.load (std::memory_order_acquire))
            c.room.prepare (designFor (c.kind), rate, blockSize);

    for (auto* buffer : { &scratchLeft, &scratchRight, &wetLeft, &wetRight })
        buffer->assign ((size_t) std::max (1, maximumBlockSize), 0.0f);
    sendStep = (float) (1.0 / (sendGlideSeconds * sampleRate));
    reset();
}

void RoomMixer::makeReady (RoomKind room)
{
    const std::scoped_lock lock (making);
    for (auto& c : channels)
        if (c.kind == room && ! c.ready.load (std::memory_order_acquire))
        {
            c.room.prepare (designFor (c.kind), rate, blockSize);
            c.send = 0.0f;
            c.ready.store (true, std::memory_order_release);
        }
}

void RoomMixer::reset() noexcept
{
    for (auto& c : channels)
    {
        if (c.ready.load (std::memory_order_acquire))
            c.room.reset();
        c.send = 0.0f;
    }
    sendsStartAtTarget = true;
}

bool RoomMixer::isRunning() const noexcept
{
    for (const auto& c : channels)
        if (c.ready.load (std::memory_order_acquire) && (c.send > 0.0f || ! c.room.isIdle()))
            return true;
    return false;
}

void RoomMixer::process (float* left, float* right, int numSamples, RoomKind chosen, float mix) noexcept
{
    // A host may send a block longer than it announced: taken in pieces the scratch buffers hold.
    const auto capacity = (int) scratchLeft.size();
    for (int start = 0; start < numSamples; start += capacity)
    {
        const auto n = std::min (capacity, numSamples - start);
        auto* l = left + start;
        auto* r = right != nullptr ? right + start : nullptr;

        bool silent = true;
        for (int i = 0; i < n && silent; ++i)
            silent = ! (std::abs (l[i]) > 0.0f) && (r == nullptr || ! (std::abs (r[i]) > 0.0f));

        // Every room hears the dry sound alone, not another room's tail: their sound is added at the end.
        bool anyWet = false;

        for (auto& c : channels)
        {
            if (! c.ready.load (std::memory_order_acquire))
                continue; // not made yet: chosen a moment ago, it takes sound from its first block made

            const auto target = c.kind == chosen && mix > mixThreshold ? mix : 0.0f;
            if (sendsStartAtTarget)
                c.send = target;

            // Nothing to hear: an idle room given silence (or nothing) would give back silence.
            if (c.room.isIdle() && (silent || (target <= 0.0f && c.send <= 0.0f)))
            {
                c.send = target;
                continue;
            }

            for (int i = 0; i < n; ++i)
            {
                c.send = c.send < target ? std::min (target, c.send + sendStep) : std::max (target, c.send - sendStep);
                scratchLeft[(size_t) i] = c.send * l[i];
                if (r != nullptr)
                    scratchRight[(size_t) i] = c.send * r[i];
            }

            c.room.process (scratchLeft.data(), r != nullptr ? scratchRight.data() : nullptr, n);

            for (int i = 0; i < n; ++i)
                wetLeft[(size_t) i] = (anyWet ? wetLeft[(size_t) i] : 0.0f) + scratchLeft[(size_t) i];
            if (r != nullptr)
                for (int i = 0; i < n; ++i)
                    wetRight[(size_t) i] = (anyWet ? wetRight[(size_t) i] : 0.0f) + scratchRight[(size_t) i];

            anyWet = true;
        }

        if (anyWet)
        {
            for (int i = 0; i < n; ++i)
                l[i] += wetLeft[(size_t) i];
            if (r != nullptr)
                for (int i = 0; i < n; ++i)
                    r[i] += wetRight[(size_t) i];
        }

        sendsStartAtTarget = false;
    }
}
} // namespace rooms
