#include "realtime/TableExchange.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

namespace
{
struct NumberedTable
{
    explicit NumberedTable (int n) { cells.fill (n); }

    int number() const noexcept { return cells.front(); }

    // Whole when every cell holds the same number: a torn or freed table would not.
    bool isWhole() const noexcept
    {
        for (const auto cell : cells)
            if (cell != cells.front())
                return false;

        return true;
    }

    std::array<int, 64> cells {};
};

using Exchange = realtime::TableExchange<NumberedTable>;

std::unique_ptr<const NumberedTable> table (int n)
{
    return std::make_unique<const NumberedTable> (n);
}

TEST (TableExchange, OnOneThreadTheReaderTakesOnlyTheNewestAndEachTableOnce)
{
    Exchange exchange (table (0));
    EXPECT_FALSE (exchange.adopt());
    EXPECT_EQ (exchange.current().number(), 0);

    exchange.publish (table (1));
    exchange.publish (table (2));
    EXPECT_TRUE (exchange.adopt());
    EXPECT_EQ (exchange.current().number(), 2);
    EXPECT_FALSE (exchange.adopt());

    // The table let go of waits in the exchange; the next publish frees it and is taken in its turn.
    exchange.publish (table (3));
    EXPECT_TRUE (exchange.adopt());
    EXPECT_EQ (exchange.current().number(), 3);
    EXPECT_FALSE (exchange.adopt());
}

// The writer publishes a few tables while the reader adopts as fast as it can, so that publishes land at
// every point of an adopt; then both stop, and the reader must hold the last table within one adopt. A
// reader left on an older table by a publish landing inside its adopt fails here. Under ThreadSanitizer
// (in the test command's thread pass) a table read after it was freed, or before it was whole, is reported.
TEST (TableExchange, OnTwoThreadsTheReaderEndsOnTheLastTablePublished)
{
#if defined(__SANITIZE_THREAD__)
    constexpr int trials = 20000; // each step is many times slower there; the race is the sanitizer's to find
#elif defined(__has_feature)
    constexpr int trials = __has_feature (thread_sanitizer) ? 20000 : 200000;
#else
    constexpr int trials = 200000;
#endif

    Exchange exchange (table (0));
    std::atomic<int> trialStarted { 0 }, writerDone { 0 }, readerChecked { 0 };
    std::atomic<int> staleTrials { 0 }, brokenTables { 0 }, trialsRun { 0 };

    std::thread reader (
        [&]
        {
            for (int t = 1; t <= trials; ++t)
            {
                while (trialStarted.load (std::memory_order_acquire) < t)
                    std::this_thread::yield();

                while (writerDone.load (std::memory_order_acquire) < t)
                {
                    exchange.adopt();

                    if (! exchange.current().isWhole())
                        ++brokenTables;
                }

                exchange.adopt();

                if (exchange.current().number() != 3 * t)
                    ++staleTrials;

                readerChecked.store (t, std::memory_order_release);
            }
        });

    int number = 0;

    for (int t = 1; t <= trials; ++t)
    {
        trialStarted.store (t, std::memory_order_release);

        for (int k = 0; k < 3; ++k)
            exchange.publish (table (++number));

        writerDone.store (t, std::memory_order_release);

        while (readerChecked.load (std::memory_order_acquire) < t)
            std::this_thread::yield();

        ++trialsRun;
    }

    reader.join();

    EXPECT_EQ (staleTrials.load(), 0) << "of " << trialsRun.load() << " trials";
    EXPECT_EQ (brokenTables.load(), 0);
    EXPECT_EQ (exchange.current().number(), number);
}
} // namespace
