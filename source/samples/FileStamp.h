#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** What one look at a file says of it, following links: whether it is there, which file it is (device
    and inode), its size and its modification and status-change times, to the file system's resolution.

    A cheap way to tell that a file is still the one read before, without resolving its path again: any
    change that gives it a new SampleFileIdentity gives it a new stamp, and a few more do (a change of
    permissions, a link pointed elsewhere), which only cost a file read again.
*/
struct FileStamp
{
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0; // nanoseconds
    std::int64_t changed = 0;  // nanoseconds
    std::uint32_t mode = 0;

    bool operator== (const FileStamp&) const = default;

    /** The file's stamp now; a stamp that does not exist when it cannot be looked at. */
    static FileStamp of (const juce::File& file);
};
