#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

/** Stops the whole run when a measurement would not measure what it claims (a bank that did not load,
    voices that went quiet): a wrong figure must never be printed.
*/
[[noreturn]] inline void failBenchmark (const std::string& why)
{
    std::fprintf (stderr, "kaldro5_benchmarks: %s\n", why.c_str());
    std::fflush (stderr);
    std::abort();
}

inline void requireThat (bool condition, const std::string& why)
{
    if (! condition)
        failBenchmark (why);
}
