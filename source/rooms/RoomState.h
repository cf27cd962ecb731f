#pragma once

#include "rooms/RoomKind.h"

#include <juce_data_structures/juce_data_structures.h>

/** The room in the saved state: a child of the parameter tree, <ROOM name="hall"/>. */
namespace rooms
{
inline constexpr const char* treeType = "ROOM";

/** The room a saved child names; the classic room for no child, no name, or a name no version wrote. */
RoomKind readRoom (const juce::ValueTree& child);

/** The child that saves this room. */
juce::ValueTree writeRoom (RoomKind room);
} // namespace rooms
