/*
 * Reads the resident size from Linux's /proc, and answers from the sanitizer picked at compile
 * time what such readings can show.
 */
#include "ProcessMemory.h"

#include <fstream>
#include <malloc.h>
#include <unistd.h>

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
    // statm: total program size, then resident pages.
    std::ifstream statm ("/proc/self/statm");
    size_t totalPages = 0, residentPages = 0;
    statm >> totalPages >> residentPages;
    // With 4096-byte pages, 1000 resident pages give 4096000 bytes; if statm cannot be read, the
    // count stays 0 and so does the result.
    return residentPages * (size_t) sysconf (_SC_PAGESIZE);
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
