#pragma once

#include <functional>

namespace testsupport
{
/** Runs body (thread index) on numThreads threads, released at the same moment once every one of them
    has started, and returns when all have finished.
*/
void onThreadsAtOnce (int numThreads, const std::function<void (int)>& body);
} // namespace testsupport
