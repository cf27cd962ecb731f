#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kaldro5::moduletests
{

/** A four-character code with its first character in the most significant byte. */
constexpr uint32_t fourCharCode (const char (&code)[5])
{
    return (uint32_t (uint8_t (code[0])) << 24) | (uint32_t (uint8_t (code[1])) << 16)
        | (uint32_t (uint8_t (code[2])) << 8) | uint32_t (uint8_t (code[3]));
}

/** A class id from its four words, laid out as the SDK lays them out on this platform. */
std::array<uint8_t, 16> classIdFromWords (uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);

/** The id a parameter gets from its string id: a 31-bit hash, h = h * 31 + c over the characters. */
uint32_t parameterIdFor (std::string_view stringId);

} // namespace kaldro5::moduletests
