/*
 * Puts counting wrappers in front of the C allocation functions and the global new and delete
 * operators, then passes each request on to glibc, or to the sanitizer for blocks it owns. A
 * thread-local flag decides whether a call is counted, while the two counters are shared by all
 * threads. A measurement resets the counters, arms the thread, runs the code, disarms and then
 * reads the totals. Requests are counted before their result is known, so a failed allocation
 * counts too.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <malloc.h>
#include <new>

// glibc's own allocator, under the names it exports for exactly this use: the replacements below count
// and then hand over to it.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void* __libc_valloc (std::size_t);
    void* __libc_pvalloc (std::size_t);
    void __libc_free (void*);

    // Defined only in a sanitizer build. The sanitizer's own interceptors (realpath, strdup and the like)
    // hand out memory from its allocator, not glibc's, and it must go back there.
    int __sanitizer_get_ownership (const volatile void*) __attribute__ ((weak));
    void __interceptor_free (void*) __attribute__ ((weak));
    void* __interceptor_realloc (void*, std::size_t) __attribute__ ((weak));
}

namespace
{
// Constant-initialised, so reading it never allocates, even from inside the allocator.
thread_local bool armedOnThisThread = false;

// Atomic because several threads may be armed at once. Relaxed increments are enough for plain
// tallies, but they order nothing else: a reader on another thread needs its own synchronisation,
// such as joining the armed thread first.
std::atomic<std::int64_t> allocationCount { 0 };
std::atomic<std::int64_t> freeCount { 0 };

void noteAllocation() noexcept
{
    if (armedOnThisThread)
        allocationCount.fetch_add (1, std::memory_order_relaxed);
}

// Freeing null is a no-op that gives nothing back to the heap, so it is not counted.
void noteFree (const void* p) noexcept
{
    if (p != nullptr && armedOnThisThread)
        freeCount.fetch_add (1, std::memory_order_relaxed);
}

void* allocate (std::size_t size) noexcept
{
    noteAllocation();
    return __libc_malloc (size);
}

void* allocateAligned (std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

bool ownedBySanitizer (const void* p) noexcept
{
    // A weak function left undefined has a null address, so an ordinary build stops at these tests
    // and goes to glibc. The ownership query must come last, since it may be called only once its
    // address is known to exist. Checking both interceptors here lets release and realloc call
    // them without tests of their own.
    return p != nullptr && __sanitizer_get_ownership != nullptr && __interceptor_free != nullptr
        && __interceptor_realloc != nullptr && __sanitizer_get_ownership (p) != 0;
}

void release (void* p) noexcept
{
    noteFree (p);

    if (ownedBySanitizer (p))
        __interceptor_free (p);
    else
        __libc_free (p);
}

void* allocateOrThrow (std::size_t size)
{
    // Operator new must return a non-null pointer even for zero bytes, so one byte is requested
    // and null can only mean failure.
    if (auto* p = allocate (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment)
{
    if (auto* p = allocateAligned ((std::size_t) alignment, size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

bool isValidAlignment (std::size_t alignment) noexcept
{
    // A power of two has a single bit set, so clearing its lowest bit leaves zero: 16 & 15 is 0
    // and passes, 24 & 23 is 16 and fails. The size comparison also rejects zero, which the bit
    // test alone would accept.
    return alignment >= sizeof (void*) && (alignment & (alignment - 1)) == 0;
}
} // namespace

//==============================================================================
AllocationCounter::ScopedArming::ScopedArming() noexcept
{
    // A plain flag, not a depth: if two armings overlap on one thread, the first to be destroyed
    // ends the counting for both.
    armedOnThisThread = true;
}
AllocationCounter::ScopedArming::~ScopedArming()
{
    armedOnThisThread = false;
}

void AllocationCounter::reset() noexcept
{
    allocationCount = 0;
    freeCount = 0;
}

AllocationCounter::Counts AllocationCounter::getCounts() noexcept
{
    // Two separate loads, so the pair is consistent only while no armed thread is still allocating
    // or freeing.
    return { allocationCount.load(), freeCount.load() };
}

//==============================================================================
extern "C"
{
    void* malloc (std::size_t size) noexcept
    {
        return allocate (size);
    }
    void free (void* p) noexcept
    {
        release (p);
    }

    void* calloc (std::size_t count, std::size_t size) noexcept
    {
        // Passed on as two factors, so that glibc does the overflow check on their product and the
        // zeroing.
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size) noexcept
    {
        // Counted as a free plus an allocation even if the block is resized in place. With a null
        // pointer it acts as malloc and counts one allocation only.
        noteFree (p);
        noteAllocation();
        return ownedBySanitizer (p) ? __interceptor_realloc (p, size) : __libc_realloc (p, size);
    }

    void* memalign (std::size_t alignment, std::size_t size) noexcept
    {
        return allocateAligned (alignment, size);
    }
    void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
    {
        return allocateAligned (alignment, size);
    }

    // Errors come back as the return value, and the caller's pointer is written only on success. A
    // rejected alignment returns before anything is counted.
    int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
    {
        if (! isValidAlignment (alignment))
            return EINVAL;

        auto* p = allocateAligned (alignment, size);

        if (p == nullptr)
            return ENOMEM;

        *result = p;
        return 0;
    }

    void* valloc (std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_valloc (size);
    }

    void* pvalloc (std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_pvalloc (size);
    }
}

//==============================================================================
void* operator new (std::size_t size)
{
    return allocateOrThrow (size);
}
void* operator new[] (std::size_t size)
{
    return allocateOrThrow (size);
}
// The nothrow forms report failure by returning null, so they skip the throwing helper but keep
// its one-byte minimum.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate (size == 0 ? 1 : size);
}
void* operator new (std::size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow (size, alignment);
}
void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow (size, alignment);
}

void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned ((std::size_t) alignment, size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned ((std::size_t) alignment, size == 0 ? 1 : size);
}

// Every form of delete ends in release: the size and alignment some of them receive are not
// needed, because the allocator finds the block from its pointer alone.
void operator delete (void* p) noexcept
{
    release (p);
}
void operator delete[] (void* p) noexcept
{
    release (p);
}
void operator delete (void* p, const std::nothrow_t&) noexcept
{
    release (p);
}
void operator delete[] (void* p, const std::nothrow_t&) noexcept
{
    release (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    release (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    release (p);
}
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    release (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    release (p);
}
