/*
 * Turns fixed-size plug-in text fields into std::string, stopping at the first zero or at the
 * field's capacity.
 */
#include "StringConversion.h"

#include "public.sdk/source/vst/utility/stringconvert.h"

#include <cstring>

namespace kaldro5::hosting
{

std::string textFromField (const char* field, std::size_t capacity)
{
    return std::string (field, strnlen (field, capacity));
}

std::string textFromField (const Steinberg::Vst::TChar* field, std::size_t capacity)
{
    std::size_t length = 0;

    // The capacity is tested first, so a full field is never read past its end.
    while (length < capacity && field[length] != 0)
        ++length;

    return VST3::StringConvert::convert (std::u16string (reinterpret_cast<const char16_t*> (field), length));
}

} // namespace kaldro5::hosting
