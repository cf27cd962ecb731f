#pragma once

#include <juce_core/juce_core.h>

#include <cstring>

/** Whether the chunks of a WAV (RIFF, RF64) or AIFF (FORM) file lie within the file, walked as the
    framework's readers walk them, before those readers see the file.

    The readers trust each chunk's stated length, and some of their loops end only by reaching a position:
    a LIST chunk running past the end keeps the WAV reader looping forever, an AIFF comments chunk
    stating 65535 comments keeps the AIFF reader busy for seconds. Files of other kinds pass.
*/
namespace chunklayout
{
namespace detail
{
inline bool isId (const char* id, const char* expected) noexcept
{
    return std::memcmp (id, expected, 4) == 0;
}

// Sub-chunks of a LIST chunk, which the WAV reader walks the same way.
inline bool listFits (juce::InputStream& in, juce::int64 listEnd)
{
    in.skipNextBytes (4); // the list's form type

    while (in.getPosition() + 8 <= listEnd)
    {
        in.skipNextBytes (4);
        const auto length = (juce::uint32) in.readInt();
        const auto end = in.getPosition() + length;

        if (end > listEnd)
            return false;

        in.setPosition (end + (length & 1));
    }

    return true;
}

// AIFF comment and marker chunks begin with a count; each record takes at least eight bytes.
inline bool countFits (juce::InputStream& in, juce::uint32 length)
{
    const auto count = (juce::uint32) (juce::uint16) in.readShortBigEndian();
    return 2 + (juce::uint64) count * 8 <= length;
}
} // namespace detail

/** What the walk over a file's chunks found. */
enum class Layout
{
    fits,            // every chunk lies within the file, or the file is neither WAV nor AIFF
    audioPastTheEnd, // the audio chunk states more bytes than the file holds (cut short, or a lying header)
    damaged          // another chunk runs past the end of the file, or its records do not fit in it
};

inline Layout checkLayout (juce::InputStream& in)
{
    const auto fileSize = in.getTotalLength();
    char id[4] {};

    if (in.read (id, 4) != 4)
        return Layout::fits;

    const auto isRf64 = detail::isId (id, "RF64");
    const auto isRiff = detail::isId (id, "RIFF") || isRf64;
    const auto isForm = detail::isId (id, "FORM");

    if (! isRiff && ! isForm)
        return Layout::fits;

    const auto containerLength = isForm ? (juce::uint32) in.readIntBigEndian() : (juce::uint32) in.readInt();
    const auto containerEnd = juce::jmin ((juce::int64) containerLength + 8, fileSize);
    in.skipNextBytes (4); // "WAVE", "AIFF" or "AIFC"

    juce::int64 rf64DataLength = -1;

    while (in.getPosition() + 8 <= containerEnd)
    {
        in.read (id, 4);
        const auto length = isForm ? (juce::uint32) in.readIntBigEndian() : (juce::uint32) in.readInt();
        const auto start = in.getPosition();

        // RF64 keeps the data chunk's real length in its ds64 chunk, which comes first.
        const auto realLength =
            isRf64 && detail::isId (id, "data") && length == 0xffffffffu ? rf64DataLength : (juce::int64) length;
        if (realLength < 0 || start + realLength > fileSize)
            return detail::isId (id, "data") || detail::isId (id, "SSND") ? Layout::audioPastTheEnd : Layout::damaged;

        if (isRf64 && detail::isId (id, "ds64") && length >= 16)
        {
            in.skipNextBytes (8);
            rf64DataLength = in.readInt64();
        }
        else if (isRiff && detail::isId (id, "LIST") && ! detail::listFits (in, start + realLength))
        {
            return Layout::damaged;
        }
        else if (isForm && (detail::isId (id, "COMT") || detail::isId (id, "MARK")) && ! detail::countFits (in, length))
        {
            return Layout::damaged;
        }

        in.setPosition (start + realLength + (realLength & 1));
    }

    return Layout::fits;
}

/** The bits per sample a WAV (RIFF, RF64) header's format chunk or an AIFF header's COMM chunk states, or
    0 for any other file or a header without one: lets a file the framework's readers refuse (64-bit
    floats, say) be told apart from one that is not audio at all.
*/
inline int statedBitsPerSample (juce::InputStream& in)
{
    const auto fileSize = in.getTotalLength();
    char id[4] {};

    if (in.read (id, 4) != 4)
        return 0;

    const auto isRiff = detail::isId (id, "RIFF") || detail::isId (id, "RF64");
    const auto isForm = detail::isId (id, "FORM");

    if (! isRiff && ! isForm)
        return 0;

    in.skipNextBytes (8); // the container's length, then "WAVE", "AIFF" or "AIFC"

    while (in.getPosition() + 8 <= fileSize)
    {
        in.read (id, 4);
        const auto length = isForm ? (juce::uint32) in.readIntBigEndian() : (juce::uint32) in.readInt();
        const auto start = in.getPosition();

        if (isRiff && detail::isId (id, "fmt ") && length >= 16)
        {
            in.skipNextBytes (14); // format tag, channels, rate, bytes per second, block alignment
            return (juce::uint16) in.readShort();
        }

        if (isForm && detail::isId (id, "COMM") && length >= 8)
        {
            in.skipNextBytes (6); // channels, frames
            return (juce::uint16) in.readShortBigEndian();
        }

        in.setPosition (start + (juce::int64) length + (length & 1));
    }

    return 0;
}
} // namespace chunklayout
