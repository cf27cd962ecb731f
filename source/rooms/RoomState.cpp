/*
 * Turns a room into a state child and back, both ways through savedName, so written names read
 * back.
 */
#include "rooms/RoomState.h"

namespace rooms
{
namespace
{
const juce::Identifier nameId ("name");
}

RoomKind readRoom (const juce::ValueTree& child)
{
    if (! child.isValid() || ! child.hasProperty (nameId))
        return RoomKind::classic;

    const auto name = child.getProperty (nameId).toString().toStdString();
    // The match is case-sensitive: "hall" gives the hall, "Hall" the classic room.
    return roomFromSavedName (name).value_or (RoomKind::classic);
}

juce::ValueTree writeRoom (RoomKind room)
{
    return juce::ValueTree (treeType, { { nameId, juce::String (std::string (savedName (room))) } });
}
} // namespace rooms
