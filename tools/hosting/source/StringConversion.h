#pragma once

#include "pluginterfaces/vst/vsttypes.h"

#include <cstddef>
#include <string>

namespace kaldro5::hosting
{

/** Plug-ins fill fixed-size text fields that need not be terminated, so every read is bounded by
    the field's capacity. */
std::string textFromField (const char* field, std::size_t capacity);
std::string textFromField (const Steinberg::Vst::TChar* field, std::size_t capacity);

template<std::size_t capacity>
std::string textFromField (const char (&field)[capacity])
{
    return textFromField (field, capacity);
}

template<std::size_t capacity>
std::string textFromField (const Steinberg::Vst::TChar (&field)[capacity])
{
    return textFromField (field, capacity);
}

} // namespace kaldro5::hosting
