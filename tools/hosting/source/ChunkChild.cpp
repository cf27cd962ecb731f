/*
 * Splices text in front of the last closing tag of the XML inside a component state, recomputing
 * the stored length; everything around the XML and the controller state is copied unchanged.
 */
#include "kaldro5/hosting/ChunkChild.h"

#include <cstdint>

namespace kaldro5::hosting
{
std::optional<InstrumentState> withChunkChild (const InstrumentState& state, const std::string& childXml)
{
    const auto& bytes = state.component;
    if (bytes.size() < 9)
        return std::nullopt;

    // The length is little-endian: bytes 2C 01 00 00 give 300, so the text fills bytes 8 to 307
    // and one closing byte follows at 308.
    size_t length = 0;
    for (int i = 0; i < 4; ++i)
        length |= (size_t) (uint8_t) bytes[(size_t) (4 + i)] << (8 * i);
    if (length == 0 || 8 + length + 1 > bytes.size())
        return std::nullopt;

    auto xml = std::string (bytes.data() + 8, length);
    const auto end = xml.rfind ("</");
    if (end == std::string::npos)
        return std::nullopt;
    xml.insert (end, childXml);

    InstrumentState edited = state;
    edited.component.assign (bytes.begin(), bytes.begin() + 4);
    for (int i = 0; i < 4; ++i)
        edited.component.push_back ((char) ((xml.size() >> (8 * i)) & 0xff));
    edited.component.insert (edited.component.end(), xml.begin(), xml.end());
    edited.component.push_back (0);
    edited.component.insert (edited.component.end(), bytes.begin() + (long) (8 + length + 1), bytes.end());
    return edited;
}
} // namespace kaldro5::hosting
