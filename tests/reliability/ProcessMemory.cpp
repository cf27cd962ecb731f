#include "ProcessMemory.h"

#include <fstream>
#include <malloc.h>
#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
#define KALDRO5_ASAN_ALLOCATOR 1
#endif
#if __has_feature(thread_sanitizer)
#define KALDRO5_TSAN_ALLOCATOR 1
#endif
#endif

namespace reliability
{
size_t residentBytes()
{
#if KALDRO5_ASAN_ALLOCATOR
    __sanitizer_purge_allocator();
#else
    // The 0 asks glibc to leave no spare space at the top of the heap.
    malloc_trim (0);
#endif

    return residentBytesUntrimmed();
}

size_t residentBytesUntrimmed()
{
    // RssAnon counts the heap, mapped blocks and stacks, and leaves out the pages of the shared libraries
    // (decoders, the C++ runtime) that a first instance brings in and that stay mapped: those differ from
    // machine to machine and are not the code's to give back.
    std::ifstream status ("/proc/self/status");

    for (std::string line; std::getline (status, line);)
        if (line.rfind ("RssAnon:", 0) == 0)
            return (size_t) std::stoull (line.substr (8)) * 1024;

    return 0;
}

bool usesTheSystemAllocator()
{
#if KALDRO5_ASAN_ALLOCATOR || KALDRO5_TSAN_ALLOCATOR
    return false;
#else
    return true;
#endif
}

bool freedMemoryLeavesTheProcess()
{
#if KALDRO5_TSAN_ALLOCATOR
    return false;
#else
    return true;
#endif
}

bool untouchedMemoryStaysOutOfTheProcess()
{
    return freedMemoryLeavesTheProcess();
}
} // namespace reliability
