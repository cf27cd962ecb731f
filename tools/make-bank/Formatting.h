#pragma once

#include <string>

namespace makebank
{
/** printf into a std::string. The program runs in the C locale, so numbers are written the same way
    whatever the environment's language.
*/
std::string format (const char* pattern, ...)
#if defined(__GNUC__)
    __attribute__ ((format (printf, 1, 2)))
#endif
    ;
} // namespace makebank
