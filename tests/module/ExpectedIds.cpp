/*
 * Works out the ids the module tests expect from their readable sources, four words or a string,
 * so no test carries byte tables.
 */
#include "ExpectedIds.h"

#include "pluginterfaces/base/funknown.h"

#include <algorithm>

namespace kaldro5::moduletests
{

std::array<uint8_t, 16> classIdFromWords (uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
{
    const Steinberg::FUID uid (w0, w1, w2, w3);
    std::array<uint8_t, 16> bytes {};
    const auto& tuid = uid.toTUID();
    std::transform (std::begin (tuid), std::end (tuid), bytes.begin(), [] (char c) { return uint8_t (c); });
    return bytes;
}

uint32_t parameterIdFor (std::string_view stringId)
{
    uint32_t hash = 0;

    // Unsigned arithmetic wraps on long names; "ab" gives 97 * 31 + 98 = 3105.
    for (const auto c : stringId)
        hash = hash * 31u + uint32_t (uint8_t (c));

    return hash & 0x7fffffffu;
}

} // namespace kaldro5::moduletests
