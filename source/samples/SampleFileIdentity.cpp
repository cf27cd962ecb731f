#include "samples/SampleFileIdentity.h"

#include <filesystem>
#include <system_error>

namespace
{
std::filesystem::path nativePath (const juce::File& file)
{
#if JUCE_WINDOWS
    return std::filesystem::path (file.getFullPathName().toWideCharPointer());
#else
    return std::filesystem::path (file.getFullPathName().toStdString());
#endif
}
} // namespace

std::optional<SampleFileIdentity> SampleFileIdentity::of (const juce::File& file)
{
    std::error_code error;
    const auto path = std::filesystem::canonical (nativePath (file), error);

    if (error)
        return std::nullopt;

    const auto size = std::filesystem::file_size (path, error);

    if (error)
        return std::nullopt;

    // The file system's own resolution (nanoseconds here), so that a file rewritten within the same
    // second, or millisecond, still counts as changed.
    const auto modified = std::filesystem::last_write_time (path, error);

    if (error)
        return std::nullopt;

    // Timestamps only advance with the system's clock tick, so a file replaced twice within one tick at the
    // same size keeps its time; a replacement is a new file to the file system, though.
    return SampleFileIdentity { path.string(), size, (std::int64_t) modified.time_since_epoch().count(),
                                file.getFileIdentifier() };
}
