#pragma once

#include <array>
#include <functional>
#include <optional>

/** The touch: how the velocity a keyboard sends becomes the velocity a note plays at. Plain values and
    functions, free of the framework, shared by the audio thread (through a finished table), the saved
    state and the window.
*/
namespace touch
{
/** The three settings: received velocities from softest to hardest span the piano's whole range, 1 to
    127, bent by the shape (above 0 louder in the middle, below 0 softer).
*/
struct TouchSettings
{
    int softest = 1;    // 1..126
    int hardest = 127;  // softest + 1..127
    double shape = 0.0; // -1..+1

    bool operator== (const TouchSettings& other) const noexcept
    {
        // The shape is compared exactly: settings read back from a saved project must be the same ones.
        return softest == other.softest && hardest == other.hardest && std::equal_to<double>() (shape, other.shape);
    }
    bool operator!= (const TouchSettings& other) const noexcept { return ! operator== (other); }
};

inline constexpr int lowestVelocity = 1, highestVelocity = 127;
inline constexpr double lowestShape = -1.0, highestShape = 1.0;

/** Settings from numbers that may be missing or out of range, as a damaged project holds them: each
    takes its nearest valid value (velocities rounded to whole numbers, the shape to thousandths, so a
    saved value reads back as itself) or, when missing, its default; a hardest at or below the softest
    gives the default softest and hardest.
*/
TouchSettings makeSettings (std::optional<double> softest, std::optional<double> hardest, std::optional<double> shape);

/** The velocity a note received at `received` (1..127) plays at: 1 + 126 x^(4^-shape), x the received
    velocity's place between softest (0) and hardest (1), clamped. A real number in 1..127.
*/
double playedVelocity (const TouchSettings& settings, double received) noexcept;

/** playedVelocity for every MIDI velocity, as the audio thread reads it; entry 0 (no note) stays 0. */
using VelocityTable = std::array<float, 128>;
VelocityTable makeVelocityTable (const TouchSettings& settings) noexcept;

/** The named curves the window offers. */
struct NamedCurve
{
    const char* name;
    TouchSettings settings;
};

inline constexpr std::array<NamedCurve, 3> namedCurves { {
    { "Normal", { 1, 127, 0.0 } }, // as the keyboard sends it
    { "Light", { 1, 127, 0.5 } },  // louder for the same touch: a heavy keyboard, or a gentle player
    { "Heavy", { 1, 127, -0.5 } }, // softer for the same touch: a light keyboard, or a strong player
} };
} // namespace touch
