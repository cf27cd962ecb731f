#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>

/** What makes a sample file the same file: its canonical path, size, modification time and file-system
    identity. A file rewritten, truncated or replaced by another under the same name is a different file,
    and a vanished one has no identity at all.
*/
struct SampleFileIdentity
{
    std::string path;
    std::uintmax_t size = 0;
    std::int64_t modified = 0;
    juce::uint64 fileSystemId = 0;

    auto operator<=> (const SampleFileIdentity&) const = default;

    /** The file's identity now, or nothing when it cannot be looked at (missing, unreadable). */
    static std::optional<SampleFileIdentity> of (const juce::File& file);
};
