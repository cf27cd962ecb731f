/*
 * Turns Scala text into a checked scale and mapping, and those into a frequency for each of the
 * 128 keys. The tuning library only parses; its result is copied into ScalaScale or ScalaMapping
 * once it has passed the checks here, and an exception or a broken rule comes back as an error
 * naming the file. The scale has to be read first, because a mapping's degrees are checked against
 * its size. keyFrequencies relies on those checks, and shares octavesAboveMiddle with the mapping
 * reader, so both agree on which keys are silent.
 */
#include "tuning/ScalaTuning.h"

#include <Tunings.h>

#include <cmath>
#include <sstream>

namespace tuning
{
namespace
{
constexpr int lowestKey = 0;
constexpr int highestKey = 127;

std::string named (const std::string& fileName, const char* fallback)
{
    return fileName.empty() ? std::string (fallback) : fileName;
}

template<typename... Parts>
std::string words (const Parts&... parts)
{
    // A double prints with the stream's default six significant digits, so 440.123456 reads
    // 440.123 in an error.
    std::ostringstream out;
    (out << ... << parts);
    return out.str();
}

bool isKey (int key) noexcept
{
    return key >= lowestKey && key <= highestKey;
}

// Rounds towards minus infinity where C++ division rounds towards zero, so that keys below the
// middle key fall in the pattern before it: -1 by 12 gives -1, not 0. b must not be 0.
int floorDiv (int a, int b) noexcept
{
    const auto q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// For a positive b the result is 0 to b - 1 even when a is negative, so it can serve as an index:
// -1 by 12 gives 11.
int floorMod (int a, int b) noexcept
{
    return a - floorDiv (a, b) * b;
}

// The format lets a map end before its size, the keys left out being unmapped; the library wants them all,
// so the text it reads ends with enough "x" entries for any map the instrument takes (it reads no further
// than the map's size).
std::string withUnmappedTail (const std::string& text)
{
    auto padded = text;

    // Without this line end the first "x" would join the text's last line, making "7" into "7x".
    if (! padded.empty() && padded.back() != '\n' && padded.back() != '\r')
        padded += '\n';

    for (int i = 0; i < ScalaMapping::largestSize; ++i)
        padded += "x\n";

    return padded;
}

// A key's pitch in octaves above the mapping's middle key, or nothing when the mapping leaves it unmapped.
std::optional<double> octavesAboveMiddle (int key, const ScalaScale& scale, const ScalaMapping& mapping)
{
    const auto steps = key - mapping.middleKey;

    if (mapping.size == 0)
    {
        const auto n = scale.size();
        // With 12 notes, the key just below the middle one has steps -1: degree 11, one period
        // down.
        return std::log2 (scale.ratio (floorMod (steps, n))) + floorDiv (steps, n) * std::log2 (scale.ratio (n));
    }

    const auto entry = floorMod (steps, mapping.size);

    // The size test comes first, since it guards the index when the degrees stop short of the
    // pattern's size.
    if (entry >= (int) mapping.degrees.size() || mapping.degrees[(size_t) entry] == ScalaMapping::unmapped)
        return std::nullopt;

    const auto patterns = floorDiv (steps, mapping.size);
    // An octave degree of 0 has the ratio 1, so each pattern then repeats at the same pitch.
    return std::log2 (scale.ratio (mapping.degrees[(size_t) entry]))
        + patterns * std::log2 (scale.ratio (mapping.octaveDegree));
}
} // namespace

CheckedOrError<ScalaScale> readScalaScale (const std::string& text, const std::string& fileName)
{
    const auto file = named (fileName, "The scale");
    Tunings::Scale parsed;

    try
    {
        parsed = Tunings::parseSCLData (text);
    }
    catch (const std::exception& e)
    {
        return { std::nullopt, words (file, " is not a Scala scale the instrument can read (", e.what(), ")") };
    }

    if (parsed.count < 1 || parsed.count != (int) parsed.tones.size())
        return { std::nullopt, words (file, " has no notes") };

    // Refused before the loop below copies a single note.
    if (parsed.count > ScalaScale::largestSize)
        return { std::nullopt,
                 words (file, " has ", parsed.count, " notes; the instrument takes scales of up to ",
                        ScalaScale::largestSize) };

    ScalaScale scale;
    scale.description = parsed.description;

    for (size_t i = 0; i < parsed.tones.size(); ++i)
    {
        const auto& tone = parsed.tones[i];
        // The -1 marks a ratio for refusal below. Each part's sign is tested because -3/-2 would
        // otherwise divide to a plausible 1.5, and the cast keeps 3/2 from being cut to 1.
        const auto ratio = tone.type == Tunings::Tone::kToneCents
            ? std::pow (2.0, tone.cents / 1200.0)
            : (tone.ratio_n > 0 && tone.ratio_d > 0 ? (double) tone.ratio_n / tone.ratio_d : -1.0);

        // A pitch must be a finite ratio above 0: cents that overflow, or a ratio with a sign, are no pitch.
        if (! std::isfinite (tone.cents) || ! std::isfinite (ratio) || ratio <= 0.0)
            return { std::nullopt,
                     words (file, ": note ", i + 1, " (", tone.stringRep,
                            ") is not a pitch; a note is a ratio of positive whole numbers or a "
                            "finite number of cents") };

        scale.ratios.push_back (ratio);
        // Taken from the ratio, so both kinds of note end up in the same unit: 3/2 becomes about
        // 701.955 cents.
        scale.cents.push_back (1200.0 * std::log2 (ratio));
    }

    return { std::move (scale), {} };
}

CheckedOrError<ScalaMapping> readScalaMapping (const std::string& text, const std::string& fileName,
                                               const ScalaScale& scale)
{
    const auto file = named (fileName, "The keyboard mapping");
    Tunings::KeyboardMapping parsed;

    try
    {
        parsed = Tunings::parseKBMData (withUnmappedTail (text));
    }
    catch (const std::exception& e)
    {
        return { std::nullopt,
                 words (file, " is not a Scala keyboard mapping the instrument can read (", e.what(), ")") };
    }

    const auto refuse = [&file] (const auto&... why) {
        return CheckedOrError<ScalaMapping> { std::nullopt, words (file, ": ", why...) };
    };

    // keyFrequencies uses the first and last key as bounds for indexing a 128-entry array, so
    // neither may leave 0 to 127.
    for (const auto& [key, what] :
         { std::pair { parsed.firstMidi, "the first key to retune" },
           std::pair { parsed.lastMidi, "the last key to retune" }, std::pair { parsed.middleNote, "the middle key" },
           std::pair { parsed.tuningConstantNote, "the reference key" } })
        if (! isKey (key))
            return refuse (what, " (", key, ") is not a key: keys are 0 to 127");

    if (parsed.firstMidi > parsed.lastMidi)
        return refuse ("the first key to retune (", parsed.firstMidi, ") comes after the last (", parsed.lastMidi, ")");

    if (! std::isfinite (parsed.tuningFrequency) || parsed.tuningFrequency <= 0.0)
        return refuse ("the reference frequency (", parsed.tuningFrequency, " Hz) is not a pitch above 0 Hz");

    if (parsed.count < 0 || parsed.count > ScalaMapping::largestSize || (int) parsed.keys.size() != parsed.count)
        return refuse ("the map's size (", parsed.count, ") is not one the instrument takes (0 to ",
                       ScalaMapping::largestSize, " keys)");

    // A map of size 0 repeats at the scale's own period and never uses the octave degree, so the
    // degree is checked only for larger maps. A degree equal to the scale's size is allowed: it is
    // the period.
    if (parsed.count > 0 && (parsed.octaveDegrees < 0 || parsed.octaveDegrees > scale.size()))
        return refuse ("the formal octave is degree ", parsed.octaveDegrees, ", but the scale has ", scale.size(),
                       " notes");

    for (size_t i = 0; i < parsed.keys.size(); ++i)
    {
        const auto degree = parsed.keys[i];

        // ScalaScale::ratio indexes without a bounds check, so a degree past the period must be
        // stopped here.
        if (degree != ScalaMapping::unmapped && (degree < 0 || degree > scale.size()))
            return refuse ("entry ", i + 1, " of the map is degree ", degree, ", but the scale has ", scale.size(),
                           " notes");
    }

    ScalaMapping mapping;
    mapping.size = parsed.count;
    mapping.firstKey = parsed.firstMidi;
    mapping.lastKey = parsed.lastMidi;
    mapping.middleKey = parsed.middleNote;
    mapping.referenceKey = parsed.tuningConstantNote;
    mapping.referenceFrequency = parsed.tuningFrequency;
    mapping.octaveDegree = parsed.octaveDegrees;
    mapping.degrees = parsed.keys;

    // The reference key's frequency fixes every other key's: a reference the map leaves silent fixes none.
    if (! octavesAboveMiddle (mapping.referenceKey, scale, mapping).has_value())
        return refuse ("the reference key (", mapping.referenceKey, ") is one the map leaves unmapped");

    return { std::move (mapping), {} };
}

// The size stays 0, which makes octavesAboveMiddle walk the scale key by key. The middle key is
// also the reference, so it lies 0 octaves from itself and sounds at exactly the given frequency.
ScalaMapping linearMapping (int middleKey, double frequency)
{
    ScalaMapping mapping;
    mapping.firstKey = lowestKey;
    mapping.lastKey = highestKey;
    mapping.middleKey = middleKey;
    mapping.referenceKey = middleKey;
    mapping.referenceFrequency = frequency;
    return mapping;
}

std::array<double, 128> keyFrequencies (const ScalaScale& scale, const ScalaMapping& mapping)
{
    std::array<double, 128> frequencies {};
    // The reference key may lie outside firstKey to lastKey; it still fixes the pitch of the keys
    // inside.
    const auto reference = octavesAboveMiddle (mapping.referenceKey, scale, mapping);

    if (! reference.has_value())
        return frequencies;

    // Keys outside this range keep the 0 they were initialised with.
    for (int key = mapping.firstKey; key <= mapping.lastKey; ++key)
    {
        if (const auto octaves = octavesAboveMiddle (key, scale, mapping))
        {
            // With twelve equal steps, middle key 60 and key 69 at 440 Hz, the reference lies 0.75
            // octaves up, so key 60 gets 440 × 2^-0.75, about 261.63 Hz.
            const auto frequency = mapping.referenceFrequency * std::exp2 (*octaves - *reference);
            // Extreme scales can push a key's pitch to infinity or down to 0; such a key falls
            // silent.
            frequencies[(size_t) key] = std::isfinite (frequency) && frequency > 0.0 ? frequency : 0.0;
        }
    }

    return frequencies;
}
} // namespace tuning
