#pragma once

#include <juce_core/juce_core.h>

#include <cstring>

/** Whether every Vorbis stream of an Ogg file has the same channel count, read from the pages
    themselves before the framework's reader sees the file.

    An Ogg file may chain several streams, each with its own channel count. The framework's reader takes
    the first stream's count for all of them and copies that many channels out of every later stream too,
    reading past the end of a stream with fewer (a heap overflow). Such a file is several recordings glued
    together, never one sample, so it is refused unless all its streams agree.
*/
namespace ogglayout
{
namespace detail
{
constexpr int pageHeaderBytes = 27;

// Moves the stream to the next "OggS" capture pattern at or after its position, as a decoder
// resynchronises after damaged bytes. Returns false at the end of the stream, or at a read that brings
// nothing: a failing file stream brings nothing without ever reaching its end.
inline bool findCapturePattern (juce::InputStream& in)
{
    static constexpr char pattern[] = { 'O', 'g', 'g', 'S' };
    int matched = 0;

    for (;;)
    {
        char c = 0;

        if (in.read (&c, 1) != 1)
            return false;

        matched = c == pattern[matched] ? matched + 1 : (c == pattern[0] ? 1 : 0);

        if (matched == 4)
            return in.setPosition (in.getPosition() - 4);
    }

    return false;
}
} // namespace detail

/** Walks the pages of an Ogg stream and compares the channel counts in the identification headers
    of the Vorbis streams it begins. False when they differ, when no Vorbis stream begins at all, or when
    a read fails before the end of the stream.
*/
inline bool vorbisStreamsShareOneLayout (juce::InputStream& source)
{
    // Enough for a page's header and segment table: the walk reads those and skips each page's body, so
    // a larger buffer would read the whole file for nothing.
    juce::BufferedInputStream in (source, 512);
    int channels = -1;

    while (detail::findCapturePattern (in))
    {
        const auto pageStart = in.getPosition();
        unsigned char header[detail::pageHeaderBytes];

        if (in.read (header, (int) sizeof (header)) != (int) sizeof (header))
            break;

        constexpr unsigned char beginsStream = 0x02;
        const auto numSegments = (int) header[26];
        unsigned char segments[255];

        if (header[4] != 0 || in.read (segments, numSegments) != numSegments)
        {
            in.setPosition (pageStart + 1); // not a page after all: look further on
            continue;
        }

        juce::int64 bodyBytes = 0;
        for (int i = 0; i < numSegments; ++i)
            bodyBytes += segments[i];

        const auto bodyStart = in.getPosition();

        if ((header[5] & beginsStream) != 0)
        {
            // Vorbis identification header: packet type 1, "vorbis", a 32-bit version, then the channels.
            unsigned char id[12];

            if (bodyBytes >= (juce::int64) sizeof (id) && in.read (id, (int) sizeof (id)) == (int) sizeof (id)
                && id[0] == 1 && std::memcmp (id + 1, "vorbis", 6) == 0)
            {
                if (channels >= 0 && channels != id[11])
                    return false;

                channels = id[11];
            }
        }

        if (! in.setPosition (bodyStart + bodyBytes))
            break;
    }

    // Every step of the walk moves forward, so it ends; before the end of the stream only when a read failed.
    return channels > 0 && in.isExhausted();
}
} // namespace ogglayout
