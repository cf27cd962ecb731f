#pragma once

#include <chrono>
#include <ctime>

/** CPU time used by the calling thread, in seconds. Other processes on a shared machine slow it far less
    than they slow the wall clock, which is why the render and load ratios are taken on it.
*/
inline double threadCpuSeconds() noexcept
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
}

/** CPU time used by every thread of the process, in seconds: the first load decodes on several threads. */
inline double processCpuSeconds() noexcept
{
    timespec now {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
}

/** Wall-clock time in seconds, for what a user waits for (threads of the hosted module included). */
inline double wallSeconds() noexcept
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}
