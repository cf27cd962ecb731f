/*
 * Fills a stamp from a single stat call on the file's full path, with the call and its time fields
 * chosen per platform at compile time. When that call fails the default stamp is returned, so two
 * files that cannot be looked at compare equal.
 */
#include "samples/FileStamp.h"

#include <sys/types.h>

#include <sys/stat.h>

namespace
{
#if ! JUCE_WINDOWS
std::int64_t nanoseconds (const timespec& time) noexcept
{
    // Widened before multiplying, so the product is 64-bit whatever the width of time_t: 2 s and 5
    // ns give 2000000005.
    return (std::int64_t) time.tv_sec * 1000000000 + (std::int64_t) time.tv_nsec;
}
#endif
} // namespace

FileStamp FileStamp::of (const juce::File& file)
{
    FileStamp stamp;

#if JUCE_WINDOWS
    struct _stat64 info
    {
    };

    if (_wstat64 (file.getFullPathName().toWideCharPointer(), &info) != 0)
        return stamp;

    // Seconds only here; the size and the file's identifier stand in for the finer time.
    stamp.modified = (std::int64_t) info.st_mtime * 1000000000;
    stamp.changed = (std::int64_t) info.st_ctime * 1000000000;
    // The C runtime's st_ino means nothing on NTFS, hence JUCE's identifier.
    stamp.inode = (std::uint64_t) file.getFileIdentifier();
#else
    struct stat info
    {
    };

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return stamp;

#if JUCE_MAC
    stamp.modified = nanoseconds (info.st_mtimespec);
    stamp.changed = nanoseconds (info.st_ctimespec);
#else
    stamp.modified = nanoseconds (info.st_mtim);
    stamp.changed = nanoseconds (info.st_ctim);
#endif
    stamp.inode = (std::uint64_t) info.st_ino;
#endif

    stamp.exists = true;
    stamp.device = (std::uint64_t) info.st_dev;
    stamp.size = (std::int64_t) info.st_size;
    stamp.mode = (std::uint32_t) info.st_mode;
    return stamp;
}
