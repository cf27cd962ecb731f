#pragma once

#include <array>
#include <optional>
#include <string_view>

/** The historical temperaments the instrument plays in, each as its twelve fifths round the circle from C
    (C–G, G–D, ... F–C), and the offsets from equal temperament that those fifths give each pitch class.
    Plain functions of double precision, free of the framework.
*/
namespace tuning
{
enum class Temperament
{
    equal,
    meantone,      // quarter-comma: eleven fifths, E♭ to G♯, narrowed by a quarter of the syntonic comma
    werckmeister3, // C–G, G–D, D–A and B–F♯ narrowed by a quarter of the Pythagorean comma
    kirnberger3,   // C–G, G–D, D–A, A–E by a quarter of the syntonic comma, F♯–C♯ by a schisma
    vallotti,      // F–C through E–B narrowed by a sixth of the Pythagorean comma
    young2,        // C–G through B–F♯ narrowed by a sixth of the Pythagorean comma
    scala          // a Scala scale and keyboard mapping instead of a temperament
};

inline constexpr int numTemperaments = 7;
inline constexpr int notesPerOctave = 12;

/** Cents: a pure fifth, the Pythagorean comma (twelve pure fifths over seven octaves), the syntonic comma
    (81/80) and the schisma (their difference).
*/
double pureFifthCents() noexcept;
double pythagoreanCommaCents() noexcept;
double syntonicCommaCents() noexcept;
double schismaCents() noexcept;

/** The name a saved state gives the temperament ("equal", "meantone", ... "scala"), and back. */
std::string_view temperamentId (Temperament) noexcept;
std::optional<Temperament> temperamentFromId (std::string_view) noexcept;

/** What the window calls it. */
std::string_view temperamentName (Temperament) noexcept;

/** The temperament's twelve fifths in cents, C–G first, round the circle to F–C; they add up to seven
    octaves. The scala entry gives equal temperament's.
*/
std::array<double, notesPerOctave> fifthsCents (Temperament) noexcept;

/** Each pitch class's offset (C first), in cents, from equal temperament, with the temperament's C moved
    to pitch class key (0 to 11) and A at 0: A keeps the reference pitch whatever the temperament and key.
*/
std::array<double, notesPerOctave> temperamentOffsets (Temperament, int key) noexcept;
} // namespace tuning
