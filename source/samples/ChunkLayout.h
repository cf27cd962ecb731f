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

// Reads exactly bytes, or fails: a failing file stream brings nothing without ever reaching its end, so the
// walks below read only through this and stop at the first read that falls short. Each step of a walk
// then moves forward, and the walk ends.
inline bool readExactly (juce::InputStream& in, void* destination, int bytes)
{
    return in.read (destination, bytes) == bytes;
}

// A chunk's id and stated length.
struct ChunkHeader
{
    char id[4] {};
    juce::uint32 length = 0;
};

inline bool readChunkHeader (juce::InputStream& in, bool bigEndian, ChunkHeader& header)
{
    char bytes[8];

    if (! readExactly (in, bytes, 8))
        return false;

    std::memcpy (header.id, bytes, 4);
    header.length =
        bigEndian ? juce::ByteOrder::bigEndianInt (bytes + 4) : juce::ByteOrder::littleEndianInt (bytes + 4);
    return true;
}
} // namespace detail

/** What the walk over a file's chunks found. */
enum class Layout
{
    fits,            // every chunk lies within the file, or the file is neither WAV nor AIFF
    audioPastTheEnd, // the audio chunk states more bytes than the file holds (cut short, or a lying header)
    damaged,         // another chunk runs past the end of the file, or its records do not fit in it
    unreadable       // a read failed before the walk was done
};

namespace detail
{
// Sub-chunks of a LIST chunk, which the WAV reader walks the same way.
inline Layout listLayout (juce::InputStream& in, juce::int64 listEnd)
{
    char formType[4];

    if (in.getPosition() + 4 > listEnd)
        return Layout::fits; // too short to hold a sub-chunk

    if (! readExactly (in, formType, 4))
        return Layout::unreadable;

    while (in.getPosition() + 8 <= listEnd)
    {
        ChunkHeader header;

        if (! readChunkHeader (in, false, header))
            return Layout::unreadable;

        const auto end = in.getPosition() + header.length;

        if (end > listEnd)
            return Layout::damaged;

        if (! in.setPosition (end + (header.length & 1)))
            return Layout::unreadable;
    }

    return Layout::fits;
}

// AIFF comment and marker chunks begin with a count; each record takes at least eight bytes.
inline Layout countLayout (juce::InputStream& in, juce::uint32 length)
{
    char count[2];

    if (length < 2)
        return Layout::damaged;

    if (! readExactly (in, count, 2))
        return Layout::unreadable;

    return 2 + (juce::uint64) juce::ByteOrder::bigEndianShort (count) * 8 <= length ? Layout::fits : Layout::damaged;
}
} // namespace detail

inline Layout checkLayout (juce::InputStream& in)
{
    const auto fileSize = in.getTotalLength();
    char container[12] {};

    if (! detail::readExactly (in, container, 4))
        return in.isExhausted() ? Layout::fits : Layout::unreadable;

    const auto isRf64 = detail::isId (container, "RF64");
    const auto isRiff = detail::isId (container, "RIFF") || isRf64;
    const auto isForm = detail::isId (container, "FORM");

    if (! isRiff && ! isForm)
        return Layout::fits;

    // The container's length, then "WAVE", "AIFF" or "AIFC"; a file too short to hold them is left to the
    // readers, which refuse it.
    if (! detail::readExactly (in, container + 4, 8))
        return in.isExhausted() ? Layout::fits : Layout::unreadable;

    const auto containerLength =
        isForm ? juce::ByteOrder::bigEndianInt (container + 4) : juce::ByteOrder::littleEndianInt (container + 4);
    const auto containerEnd = juce::jmin ((juce::int64) containerLength + 8, fileSize);

    juce::int64 rf64DataLength = -1;

    while (in.getPosition() + 8 <= containerEnd)
    {
        detail::ChunkHeader header;

        if (! detail::readChunkHeader (in, isForm, header))
            return Layout::unreadable;

        const auto* id = header.id;
        const auto length = header.length;
        const auto start = in.getPosition();

        // RF64 keeps the data chunk's real length in its ds64 chunk, which comes first.
        const auto realLength =
            isRf64 && detail::isId (id, "data") && length == 0xffffffffu ? rf64DataLength : (juce::int64) length;
        if (realLength < 0 || start + realLength > fileSize)
            return detail::isId (id, "data") || detail::isId (id, "SSND") ? Layout::audioPastTheEnd : Layout::damaged;

        auto inner = Layout::fits;

        if (isRf64 && detail::isId (id, "ds64") && length >= 16)
        {
            char sizes[16]; // the RIFF size, then the data size

            if (! detail::readExactly (in, sizes, 16))
                return Layout::unreadable;

            rf64DataLength = (juce::int64) juce::ByteOrder::littleEndianInt64 (sizes + 8);
        }
        else if (isRiff && detail::isId (id, "LIST"))
        {
            inner = detail::listLayout (in, start + realLength);
        }
        else if (isForm && (detail::isId (id, "COMT") || detail::isId (id, "MARK")))
        {
            inner = detail::countLayout (in, length);
        }

        if (inner != Layout::fits)
            return inner;

        if (! in.setPosition (start + realLength + (realLength & 1)))
            return Layout::unreadable;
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
    char container[12] {};

    // The container's id and length, then "WAVE", "AIFF" or "AIFC".
    if (! detail::readExactly (in, container, 12))
        return 0;

    const auto isRiff = detail::isId (container, "RIFF") || detail::isId (container, "RF64");
    const auto isForm = detail::isId (container, "FORM");

    if (! isRiff && ! isForm)
        return 0;

    while (in.getPosition() + 8 <= fileSize)
    {
        detail::ChunkHeader header;

        if (! detail::readChunkHeader (in, isForm, header))
            return 0;

        const auto* id = header.id;
        const auto length = header.length;
        const auto start = in.getPosition();

        if (isRiff && detail::isId (id, "fmt ") && length >= 16)
        {
            // Format tag, channels, rate, bytes per second, block alignment, then the bits.
            char format[16];
            return detail::readExactly (in, format, 16) ? (int) juce::ByteOrder::littleEndianShort (format + 14) : 0;
        }

        if (isForm && detail::isId (id, "COMM") && length >= 8)
        {
            // Channels, frames, then the bits.
            char common[8];
            return detail::readExactly (in, common, 8) ? (int) juce::ByteOrder::bigEndianShort (common + 6) : 0;
        }

        if (! in.setPosition (start + (juce::int64) length + (length & 1)))
            return 0;
    }

    return 0;
}
} // namespace chunklayout
