/*
 * Maps anonymous, zero-filled pages for one owner at a time. A null data always goes with a size
 * of 0 and marks an empty block, so release can run on a moved-from or default block and do
 * nothing.
 */
#include "samples/PageBlock.h"

#include <new>
#include <utility>

#if JUCE_WINDOWS
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#if defined(__GLIBC__)
#include <malloc.h>
#endif

PageBlock::PageBlock (size_t bytes)
{
    if (bytes == 0)
        return;

#if JUCE_WINDOWS
    data = VirtualAlloc (nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
    data = mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

    // mmap reports failure as MAP_FAILED, not as null; turning it into null lets the one check
    // below serve both platforms.
    if (data == MAP_FAILED)
        data = nullptr;
#endif

    if (data == nullptr)
        throw std::bad_alloc();

    size = bytes;
}

PageBlock::~PageBlock()
{
    release();
}

PageBlock::PageBlock (PageBlock&& other) noexcept
    : data (std::exchange (other.data, nullptr)),
      size (std::exchange (other.size, 0))
{
}

PageBlock& PageBlock::operator= (PageBlock&& other) noexcept
{
    if (this != &other)
    {
        // Unmaps the old pages before data is overwritten, as nothing else remembers their
        // address.
        release();
        data = std::exchange (other.data, nullptr);
        size = std::exchange (other.size, 0);
    }

    return *this;
}

void PageBlock::release() noexcept
{
    if (data == nullptr)
        return;

#if JUCE_WINDOWS
    // MEM_RELEASE takes a size of 0 and frees the whole reservation; munmap needs the mapped
    // length.
    VirtualFree (data, 0, MEM_RELEASE);
#else
    munmap (data, size);
#endif

    data = nullptr;
    size = 0;
}

void releaseFreedHeapPages() noexcept
{
#if defined(__GLIBC__)
    // 0 asks for no spare space to be left at the top of the heap.
    malloc_trim (0);
#endif
}
