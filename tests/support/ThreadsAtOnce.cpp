/*
 * Holds new threads at a shared counter until the last has arrived, then lets them run the body
 * together.
 */
#include "ThreadsAtOnce.h"

#include <atomic>
#include <thread>
#include <vector>

namespace testsupport
{
void onThreadsAtOnce (int numThreads, const std::function<void (int)>& body)
{
    std::atomic<int> ready { 0 };
    std::vector<std::thread> threads;

    for (int i = 0; i < numThreads; ++i)
        threads.emplace_back (
            [&, i]
            {
                ++ready;
                while (ready < numThreads)
                    std::this_thread::yield();

                body (i);
            });

    // The threads refer to locals of this function, so it must not return before they end.
    for (auto& thread : threads)
        thread.join();
}
} // namespace testsupport
