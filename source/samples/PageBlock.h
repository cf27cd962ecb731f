#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/** Memory taken straight from the system in whole pages, zero-filled, and handed straight back to it when
    destroyed.

    For blocks that live as long as an instance uses them and are many and large (a sample's head, a
    voice's ring): the C heap keeps blocks of a few hundred KiB among its own, where freeing them while
    longer-lived small blocks sit beside them leaves the pages resident and reusable only by the heap.
    Pages of a block not yet written take no memory.
*/
class PageBlock final
{
public:
    PageBlock() = default;

    /** At least bytes of zeroed memory; throws std::bad_alloc when the system has none to give. */
    explicit PageBlock (size_t bytes);

    ~PageBlock();

    PageBlock (PageBlock&&) noexcept;
    PageBlock& operator= (PageBlock&&) noexcept;

    void* get() const noexcept { return data; }
    size_t getSize() const noexcept { return size; }

private:
    void release() noexcept;

    void* data = nullptr;
    size_t size = 0;

    JUCE_DECLARE_NON_COPYABLE (PageBlock)
};

/** Hands the C heap's free pages back to the system: glibc keeps what is freed between blocks still in
    use, and in the arenas of threads that have ended, for its own reuse. For when an instance's worth of
    memory has just been freed and may not be wanted again soon. Does nothing where the C library has no
    way to ask.
*/
void releaseFreedHeapPages() noexcept;
