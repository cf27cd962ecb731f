#pragma once

#include <cstddef>

namespace reliability
{
/** The process's anonymous resident memory in bytes (heap, mapped blocks, stacks: what the code holds,
    not the pages of the shared libraries it runs), after the allocator has handed back to the system what it
    only keeps for reuse (AddressSanitizer's quarantine of freed blocks, glibc's free lists), so that two
    readings differ by what the process really holds on to.
*/
size_t residentBytes();

/** The process's anonymous resident memory in bytes as a host sees it: nothing has asked the allocator to hand back
    what it keeps.
*/
size_t residentBytesUntrimmed();

/** False under a sanitizer, whose allocator replaces the system's: there what stays resident after a free
    says nothing of what the system's allocator would keep.
*/
bool usesTheSystemAllocator();

/** False under ThreadSanitizer, whose runtime keeps freed memory and its shadow resident: there the
    process cannot be seen to give memory back, only to stop taking more.
*/
bool freedMemoryLeavesTheProcess();

/** False under ThreadSanitizer, whose runtime makes a large allocation resident, with its shadow, as soon
    as it is made: there memory set aside for later (a voice's streaming buffers) counts as held at once.
*/
bool untouchedMemoryStaysOutOfTheProcess();
} // namespace reliability
