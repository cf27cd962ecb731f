#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

/** Text from files and hosts before the framework's string functions see it.

    The framework's string functions loop forever on malformed UTF-8 (a lead byte without the
    continuation bytes it announces), so such text is read another way or refused.
*/
namespace textencoding
{
/** True when every lead byte is followed by exactly the continuation bytes it announces, with no byte
    that can never appear in UTF-8. Stops at the first zero byte.
*/
inline bool isWellFormedUtf8 (const char* text, size_t numBytes) noexcept
{
    for (size_t i = 0; i < numBytes && text[i] != 0;)
    {
        const auto lead = (uint8_t) text[i];
        const auto extra = lead < 0x80    ? 0
            : lead >= 0xc2 && lead < 0xe0 ? 1
            : lead >= 0xe0 && lead < 0xf0 ? 2
            : lead >= 0xf0 && lead < 0xf5 ? 3
                                          : -1;
        if (extra < 0 || numBytes - i <= (size_t) extra)
            return false;

        for (size_t k = 1; k <= (size_t) extra; ++k)
            if (((uint8_t) text[i + k] & 0xc0) != 0x80)
                return false;

        i += 1 + (size_t) extra;
    }

    return true;
}

/** The bytes read as Latin-1 (each byte one character), which is what a text file that is not UTF-8
    most often is when it comes from an older tool.
*/
inline juce::String fromLatin1 (const char* text, size_t numBytes)
{
    juce::MemoryOutputStream utf8;

    for (size_t i = 0; i < numBytes && text[i] != 0; ++i)
    {
        const auto byte = (uint8_t) text[i];

        if (byte < 0x80)
        {
            utf8.writeByte ((char) byte);
        }
        else
        {
            utf8.writeByte ((char) (0xc0 | (byte >> 6)));
            utf8.writeByte ((char) (0x80 | (byte & 0x3f)));
        }
    }

    return utf8.toUTF8();
}
} // namespace textencoding
