/*
 * Formats in two passes, one to measure the text and one to write it.
 */
#include "Formatting.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace makebank
{
std::string format (const char* pattern, ...)
{
    va_list args;
    va_start (args, pattern);
    // Measuring uses up its argument list, so it gets a copy.
    va_list copy;
    va_copy (copy, args);
    const auto length = std::vsnprintf (nullptr, 0, pattern, copy);
    va_end (copy);

    // The extra byte holds the terminator.
    std::vector<char> text ((size_t) (length > 0 ? length : 0) + 1);
    std::vsnprintf (text.data(), text.size(), pattern, args);
    va_end (args);
    return text.data();
}
} // namespace makebank
