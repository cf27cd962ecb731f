#pragma once

#include <cstdint>
#include <fstream>
#include <string>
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

/** The process's anonymous resident memory in bytes (RssAnon in /proc/self/status): the heap, mapped
    blocks and stacks, without the pages of shared libraries and other mapped files.
*/
inline std::int64_t anonymousResidentBytes()
{
    std::ifstream status ("/proc/self/status");

    for (std::string line; std::getline (status, line);)
        if (line.rfind ("RssAnon:", 0) == 0)
            return std::stoll (line.substr (8)) * 1024;

    return 0;
}
