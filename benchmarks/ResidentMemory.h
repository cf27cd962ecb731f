#pragma once

#include <cstdint>
#include <fstream>
#include <unistd.h>

/** The process's resident set size in bytes, as /proc/self/statm gives it (pages of memory and of
    mapped files actually in RAM).
*/
inline std::int64_t residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    std::int64_t sizePages = 0, residentPages = 0;
    statm >> sizePages >> residentPages;
    return residentPages * (std::int64_t) sysconf (_SC_PAGESIZE);
}
