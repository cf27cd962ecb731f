#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace rooms
{
/** The rooms the output can play in. The classic room is the one every project saved before the choice
    existed plays in, and a new instance's.
*/
enum class RoomKind
{
    classic,
    chamber,
    hall,
    cathedral
};

inline constexpr std::array<RoomKind, 4> allRooms { RoomKind::classic, RoomKind::chamber, RoomKind::hall,
                                                    RoomKind::cathedral };

/** The name saved in the state: stable across versions. */
constexpr std::string_view savedName (RoomKind room) noexcept
{
    switch (room)
    {
        case RoomKind::chamber: return "chamber";
        case RoomKind::hall: return "hall";
        case RoomKind::cathedral: return "cathedral";
        case RoomKind::classic: break;
    }

    return "classic";
}

/** The name a musician reads in the window. */
constexpr std::string_view displayName (RoomKind room) noexcept
{
    switch (room)
    {
        case RoomKind::chamber: return "Chamber";
        case RoomKind::hall: return "Concert hall";
        case RoomKind::cathedral: return "Cathedral";
        case RoomKind::classic: break;
    }

    return "Classic";
}

/** The room a saved name stands for; none for a name no version wrote. */
constexpr std::optional<RoomKind> roomFromSavedName (std::string_view name) noexcept
{
    for (const auto room : allRooms)
        if (savedName (room) == name)
            return room;

    return std::nullopt;
}
} // namespace rooms
