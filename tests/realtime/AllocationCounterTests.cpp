// The counter itself: if it missed allocations, the audio-thread test below would pass for nothing.

#include "AllocationCounter.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace
{
// Stores go through a volatile pointer so the compiler cannot pair up and drop an allocation and its free.
void* volatile escaped = nullptr;

template<typename Action>
AllocationCounter::Counts countWhileArmed (Action&& action)
{
    AllocationCounter::reset();
    {
        const AllocationCounter::ScopedArming arming;
        action();
    }
    return AllocationCounter::getCounts();
}
} // namespace

TEST (AllocationCounter, CountsEveryRouteIntoTheHeapOnTheArmedThread)
{
    const auto viaNew = countWhileArmed (
        []
        {
            escaped = new int[16];
            delete[] static_cast<int*> (escaped);
        });
    EXPECT_EQ (viaNew.allocations, 1);
    EXPECT_EQ (viaNew.frees, 1);

    const auto viaMalloc = countWhileArmed (
        []
        {
            escaped = std::malloc (64);
            std::free (escaped);
        });
    EXPECT_EQ (viaMalloc.allocations, 1);
    EXPECT_EQ (viaMalloc.frees, 1);

    // The framework's containers grow through the C functions, not through operator new.
    const auto viaFrameworkArray = countWhileArmed (
        []
        {
            juce::Array<int> values;
            values.add (1);
            escaped = values.data();
            values.clear();
        });
    EXPECT_GE (viaFrameworkArray.allocations, 1);
    EXPECT_GE (viaFrameworkArray.frees, 1);

    const auto nothing = countWhileArmed ([] { escaped = nullptr; });
    EXPECT_EQ (nothing.allocations, 0);
    EXPECT_EQ (nothing.frees, 0);
}

TEST (AllocationCounter, IgnoresThreadsThatAreNotArmed)
{
    std::atomic<int> step { 0 };

    std::thread other (
        [&step]
        {
            while (step.load() != 1)
                std::this_thread::yield();

            escaped = std::malloc (64);
            std::free (escaped);
            step = 2;
        });

    const auto counts = countWhileArmed (
        [&step]
        {
            step = 1;

            while (step.load() != 2)
                std::this_thread::yield();
        });

    other.join();
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
}
