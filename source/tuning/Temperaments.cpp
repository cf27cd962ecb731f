/*
 * Works out how far each pitch class lies from equal temperament, starting from the sizes of a
 * temperament's fifths. fifthsCents narrows the chosen fifths and lets the last one close the
 * circle; temperamentOffsets stacks them up and down from C, moves the result to the wanted key
 * and shifts it so that A stays at 0. Ids and names come from one constant table, and no state is
 * kept between calls.
 */
#include "tuning/Temperaments.h"

#include <cmath>
#include <numeric>

namespace tuning
{
namespace
{
constexpr int pitchClassA = 9;

struct Entry
{
    Temperament temperament;
    std::string_view id;
    std::string_view name;
};

// Looked up by the enum's value, so the rows must keep the order of Temperament. A missing row
// would still compile and leave empty strings at the end.
constexpr std::array<Entry, numTemperaments> entries { {
    { Temperament::equal, "equal", "Equal" },
    { Temperament::meantone, "meantone", "Quarter-comma meantone" },
    { Temperament::werckmeister3, "werckmeister3", "Werckmeister III" },
    { Temperament::kirnberger3, "kirnberger3", "Kirnberger III" },
    { Temperament::vallotti, "vallotti", "Vallotti" },
    { Temperament::young2, "young2", "Young 2" },
    { Temperament::scala, "scala", "Scala file" },
} };

// The fifths round the circle from C: C–G is fifth 0, G–D 1, ... G♯–E♭ 8, ... F–C 11.
enum Fifth
{
    // These values index the array of fifths and are also counted through in loops, so their order
    // matters.
    cg,
    gd,
    da,
    ae,
    eb,
    bfSharp,
    fSharpcSharp,
    cSharpgSharp,
    gSharpeFlat,
    eFlatbFlat,
    bFlatf,
    fc
};
} // namespace

double pureFifthCents() noexcept
{
    return 1200.0 * std::log2 (1.5);
}

double pythagoreanCommaCents() noexcept
{
    // Twelve pure fifths make about 8423.46 cents against 8400 for seven octaves, leaving 23.46.
    return 12.0 * pureFifthCents() - 7.0 * 1200.0;
}

double syntonicCommaCents() noexcept
{
    return 1200.0 * std::log2 (81.0 / 80.0);
}

double schismaCents() noexcept
{
    return pythagoreanCommaCents() - syntonicCommaCents();
}

std::string_view temperamentId (Temperament t) noexcept
{
    return entries[(size_t) t].id;
}

std::optional<Temperament> temperamentFromId (std::string_view id) noexcept
{
    for (const auto& entry : entries)
        if (entry.id == id)
            return entry.temperament;

    return std::nullopt;
}

std::string_view temperamentName (Temperament t) noexcept
{
    return entries[(size_t) t].name;
}

std::array<double, notesPerOctave> fifthsCents (Temperament t) noexcept
{
    std::array<double, notesPerOctave> fifths {};
    const auto pure = pureFifthCents();
    fifths.fill (pure);

    // Sets each fifth from the pure size, not from its current one, so narrowing the same fifth
    // twice would not add up.
    const auto narrow = [&fifths, pure] (std::initializer_list<Fifth> which, double by)
    {
        for (auto f : which)
            fifths[(size_t) f] = pure - by;
    };

    switch (t)
    {
        case Temperament::meantone: fifths.fill (pure - syntonicCommaCents() / 4.0); break;
        case Temperament::werckmeister3: narrow ({ cg, gd, da, bfSharp }, pythagoreanCommaCents() / 4.0); break;
        case Temperament::kirnberger3:
            narrow ({ cg, gd, da, ae }, syntonicCommaCents() / 4.0);
            narrow ({ fSharpcSharp }, schismaCents());
            break;
        case Temperament::vallotti: narrow ({ fc, cg, gd, da, ae, eb }, pythagoreanCommaCents() / 6.0); break;
        case Temperament::young2: narrow ({ cg, gd, da, ae, eb, bfSharp }, pythagoreanCommaCents() / 6.0); break;
        case Temperament::equal:
        // Twelve fifths of 700 already make 8400, so the closing step is skipped.
        case Temperament::scala: fifths.fill (700.0); return fifths;
    }

    // The circle closes on seven octaves: the one fifth left (meantone's wolf, G♯–E♭) takes what remains.
    fifths[gSharpeFlat] = 0.0;
    // With its own slot at 0, the sum covers the other eleven. Meantone leaves 8400 - 11 ×
    // 696.578, about 737.64; in Werckmeister III the four quarters make a whole comma, so this
    // fifth comes out pure.
    fifths[gSharpeFlat] = 7.0 * 1200.0 - std::accumulate (fifths.begin(), fifths.end(), 0.0);
    return fifths;
}

std::array<double, notesPerOctave> temperamentOffsets (Temperament t, int key) noexcept
{
    const auto fifths = fifthsCents (t);

    // Pitches above C within the octave: up the circle from C to G♯, down from C to E♭, so that G♯–E♭,
    // the fifth that closes it, never enters.
    std::array<double, notesPerOctave> fromC {};
    auto pitch = 0.0;
    auto pitchClass = 0;

    for (int f = cg; f <= cSharpgSharp; ++f)
    {
        // Two pure fifths reach 1403.91, which folds to 203.91 for D.
        pitch = std::fmod (pitch + fifths[(size_t) f], 1200.0);
        pitchClass = (pitchClass + 7) % notesPerOctave;
        fromC[(size_t) pitchClass] = pitch;
    }

    // Starting an octave up makes the first step land on F directly: 1200 - 701.955 = 498.045.
    pitch = 1200.0;
    pitchClass = 0;

    for (int f = fc; f >= eFlatbFlat; --f)
    {
        pitch -= fifths[(size_t) f];
        while (pitch < 0.0)
            pitch += 1200.0;
        // Down a fifth is the same pitch class as up a fourth, hence 5 semitones.
        pitchClass = (pitchClass + 5) % notesPerOctave;
        fromC[(size_t) pitchClass] = pitch;
    }

    std::array<double, notesPerOctave> offsets {};
    // The second remainder brings a negative key into range: -1 becomes 11.
    const auto shift = ((key % notesPerOctave) + notesPerOctave) % notesPerOctave;

    for (int pc = 0; pc < notesPerOctave; ++pc)
    {
        // With key 2, pitch class 9 takes the place of the temperament's G, 7 semitones above its
        // C.
        const auto inTemperament = (pc - shift + notesPerOctave) % notesPerOctave;
        offsets[(size_t) pc] = fromC[(size_t) inTemperament] - 100.0 * inTemperament;
    }

    // A copy, because the loop below changes the entry for A as well.
    const auto atA = offsets[pitchClassA];

    for (auto& offset : offsets)
        offset -= atA;

    return offsets;
}
} // namespace tuning
