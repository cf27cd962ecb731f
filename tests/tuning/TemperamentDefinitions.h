#pragma once

// The temperaments as their definitions give them, computed here in double precision from their fifths
// (as frequency ratios), for the tests to hold the instrument's tuning against.

#include "tuning/Temperaments.h"

#include <array>
#include <cmath>
#include <vector>

namespace temperamentdefinitions
{
using tuning::Temperament;

// The definitions, as ratios: the pure fifth 3/2, the Pythagorean comma 3^12 / 2^19, the syntonic 81/80.
inline const double pythagorean = std::pow (3.0, 12) / std::pow (2.0, 19);
inline const double syntonic = 81.0 / 80.0;

// A fifth narrowed by a fraction of a comma.
inline double narrowed (double comma, double fraction)
{
    return 1.5 / std::pow (comma, fraction);
}

struct Definition
{
    Temperament temperament;
    const char* name;
    // The fifths round the circle from C (C–G, G–D, ... F–C) as ratios; 0 for the one that closes it.
    std::vector<double> fifths;
};

inline std::vector<Definition> definitions()
{
    const auto pure = 1.5;
    const auto meantone = narrowed (syntonic, 0.25);
    const auto w = narrowed (pythagorean, 0.25);
    const auto k = narrowed (syntonic, 0.25);
    const auto schisma = pythagorean / syntonic;
    const auto v = narrowed (pythagorean, 1.0 / 6.0);
    const auto e = std::pow (2.0, 7.0 / 12.0);

    //                 C–G  G–D  D–A  A–E  E–B  B–F♯ F♯–C♯ C♯–G♯ G♯–E♭ E♭–B♭ B♭–F F–C
    return {
        { Temperament::equal, "equal", { e, e, e, e, e, e, e, e, e, e, e, e } },
        { Temperament::meantone,
          "meantone",
          { meantone, meantone, meantone, meantone, meantone, meantone, meantone, meantone, 0, meantone, meantone,
            meantone } },
        { Temperament::werckmeister3, "werckmeister3", { w, w, w, pure, pure, w, pure, pure, 0, pure, pure, pure } },
        { Temperament::kirnberger3,
          "kirnberger3",
          { k, k, k, k, pure, pure, 1.5 / schisma, pure, 0, pure, pure, pure } },
        { Temperament::vallotti, "vallotti", { v, v, v, v, v, pure, pure, pure, 0, pure, pure, v } },
        { Temperament::young2, "young2", { v, v, v, v, v, v, pure, pure, 0, pure, pure, pure } },
    };
}

// The ratio above C of each pitch class, from the fifths: up from C to G♯, down from C to E♭, each
// brought into the octave above C.
inline std::array<double, 12> ratiosAboveC (const std::vector<double>& fifths)
{
    std::array<double, 12> above {};
    above[0] = 1.0;
    auto ratio = 1.0;
    auto pc = 0;

    for (int f = 0; f < 8; ++f)
    {
        ratio *= fifths[(size_t) f];
        while (ratio >= 2.0)
            ratio /= 2.0;
        pc = (pc + 7) % 12;
        above[(size_t) pc] = ratio;
    }

    ratio = 2.0;
    pc = 0;

    for (int f = 11; f >= 9; --f)
    {
        ratio /= fifths[(size_t) f];
        while (ratio < 1.0)
            ratio *= 2.0;
        pc = (pc + 5) % 12;
        above[(size_t) pc] = ratio;
    }

    return above;
}

// Cents from equal temperament of pitch class pc, with the temperament's C on key and A at 0.
inline double definedOffset (const Definition& d, int key, int pc)
{
    const auto above = ratiosAboveC (d.fifths);
    const auto cents = [&] (int p)
    {
        const auto inTemperament = (p - key + 12) % 12;
        return 1200.0 * std::log2 (above[(size_t) inTemperament]) - 100.0 * inTemperament;
    };

    return cents (pc) - cents (9);
}

} // namespace temperamentdefinitions
