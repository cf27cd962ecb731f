#pragma once

#include <cstdint>

/** Counts the heap allocations and frees made on one thread while it is armed.

    Linking AllocationCounter.cpp into an executable replaces every way into the heap: operator new and
    delete in all their forms and the C allocation functions, which the framework's containers call
    directly. Only the thread that armed itself is counted, so the framework's own threads (timers, the
    message thread) cannot disturb a measurement.
*/
class AllocationCounter
{
public:
    struct Counts
    {
        std::int64_t allocations = 0;
        std::int64_t frees = 0;
    };

    /** Counts on the calling thread from construction to destruction. Arming itself never allocates. */
    class ScopedArming
    {
    public:
        ScopedArming() noexcept;
        ~ScopedArming();

        ScopedArming (const ScopedArming&) = delete;
        ScopedArming& operator= (const ScopedArming&) = delete;
    };

    static void reset() noexcept;
    static Counts getCounts() noexcept;
};
