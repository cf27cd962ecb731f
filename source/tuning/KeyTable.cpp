#include "tuning/KeyTable.h"

#include "tuning/ScalaTuning.h"

#include <Tunings.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace tuning
{
namespace
{
constexpr int keyA4 = 69;
constexpr int scaleStartKey = 60; // without a keyboard mapping, degree 0 of a scale sits on middle C

// Text the library may read: no zero bytes (a binary file) and well-formed UTF-8.
bool isText (const std::string& text) noexcept
{
    size_t i = 0;

    while (i < text.size())
    {
        const auto c = (unsigned char) text[i];
        const auto length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;

        if (c == 0 || length == 0 || i + (size_t) length > text.size())
            return false;

        for (int k = 1; k < length; ++k)
            if (((unsigned char) text[i + (size_t) k] >> 6) != 0x2)
                return false;

        i += (size_t) length;
    }

    return true;
}

std::string checkText (const std::string& text, const std::string& fileName, const char* fallback)
{
    const auto file = fileName.empty() ? std::string (fallback) : fileName;

    if (text.size() > TuningSettings::largestScalaText)
        return file + " is larger than 64 KiB, more than any Scala file needs";

    if (! isText (text))
        return file + " is not text; a Scala file is plain text";

    return {};
}

// Line ends as the tuning keeps them: a file's CR LF or CR becomes LF once, when it is put in force, so that
// the text saved with a project is the text restored from it (XML reads every line end back as LF).
std::string withNewlines (const std::string& text)
{
    std::string lines;
    lines.reserve (text.size());

    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '\r')
            lines += text[i];
        else if (i + 1 >= text.size() || text[i + 1] != '\n')
            lines += '\n';
    }

    return lines;
}
// Each key's frequency as the tuning library's own table gives it, for the mappings it indexes within
// bounds (without one, or with its reference key inside the map's first pattern); nothing otherwise.
std::optional<std::array<double, KeyTable::numKeys>> earlierFrequencies (const TuningSettings& settings,
                                                                         const ScalaMapping& checked)
{
    if (checked.size > 0
        && (checked.referenceKey < checked.middleKey || checked.referenceKey >= checked.middleKey + checked.size))
        return std::nullopt;

    try
    {
        const auto scale = Tunings::parseSCLData (settings.scl);
        auto mapping = settings.kbm.empty() ? Tunings::startScaleOnAndTuneNoteTo (scaleStartKey, scaleStartKey, 1.0)
                                            : Tunings::parseKBMData (settings.kbm);

        if (! settings.kbm.empty() && (int) mapping.keys.size() != mapping.count)
            return std::nullopt;

        mapping.tuningFrequency = checked.referenceFrequency;
        mapping.tuningPitch = mapping.tuningFrequency / Tunings::MIDI_0_FREQ;

        const Tunings::Tuning tuned (scale, mapping);
        std::array<double, KeyTable::numKeys> frequencies {};

        for (int key = 0; key < KeyTable::numKeys; ++key)
        {
            const auto frequency = tuned.frequencyForMidiNote (key);
            frequencies[(size_t) key] =
                tuned.isMidiNoteMapped (key) && std::isfinite (frequency) && frequency > 0.0 ? frequency : 0.0;
        }

        return frequencies;
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
}

// The same keys sounding, each within a millionth of a cent.
bool agree (const std::array<double, KeyTable::numKeys>& a, const std::array<double, KeyTable::numKeys>& b)
{
    for (size_t key = 0; key < a.size(); ++key)
    {
        if ((a[key] > 0.0) != (b[key] > 0.0))
            return false;

        if (a[key] > 0.0 && std::abs (1200.0 * std::log2 (a[key] / b[key])) > 1.0e-6)
            return false;
    }

    return true;
}
} // namespace

double clampA4 (double a4) noexcept
{
    if (! std::isfinite (a4))
        return TuningSettings::defaultA4;

    const auto tenths = std::round (std::clamp (a4, TuningSettings::lowestA4, TuningSettings::highestA4) * 10.0);
    return tenths / 10.0;
}

int clampKey (int key) noexcept
{
    return std::clamp (key, 0, notesPerOctave - 1);
}

double equalTemperedFrequency (int key) noexcept
{
    return 440.0 * std::pow (2.0, (key - keyA4) / 12.0);
}

double KeyTable::frequency (int key) const noexcept
{
    return key >= 0 && key < numKeys ? ratio[(size_t) key] * equalTemperedFrequency (key) : 0.0;
}

KeyTableOrError makeKeyTable (const TuningSettings& wanted)
{
    auto table = std::make_unique<KeyTable>();
    auto& settings = table->settings;
    settings = wanted;
    settings.a4 = clampA4 (wanted.a4);
    settings.key = clampKey (wanted.key);

    const auto reference = settings.a4 / 440.0;

    if (settings.temperament != Temperament::scala)
    {
        settings.scl.clear();
        settings.kbm.clear();
        settings.sclName.clear();
        settings.kbmName.clear();

        const auto offsets = temperamentOffsets (settings.temperament, settings.key);

        // In equal temperament at 440 Hz every factor is exactly 1, so every note plays as its recording.
        for (int key = 0; key < KeyTable::numKeys; ++key)
            table->ratio[(size_t) key] = reference * std::pow (2.0, offsets[(size_t) (key % notesPerOctave)] / 1200.0);

        table->shownCents.assign (offsets.begin(), offsets.end());
        return { std::move (table), {} };
    }

    settings.key = 0;
    settings.scl = withNewlines (wanted.scl);
    settings.kbm = withNewlines (wanted.kbm);

    if (settings.kbm.empty())
        settings.kbmName.clear();

    for (const auto* text : { &settings.scl, &settings.kbm })
        if (auto error = checkText (*text, text == &settings.scl ? settings.sclName : settings.kbmName,
                                    text == &settings.scl ? "The scale" : "The keyboard mapping");
            ! error.empty())
            return { nullptr, error };

    auto scale = readScalaScale (settings.scl, settings.sclName);

    if (! scale.value.has_value())
        return { nullptr, scale.error };

    // Without a mapping, degree 0 sits on key 60 at the pitch equal temperament at the reference gives it; a
    // mapping's own reference frequency moves with the reference pitch.
    auto mapping = settings.kbm.empty()
        ? CheckedOrError<ScalaMapping> { linearMapping (scaleStartKey,
                                                        settings.a4 * std::pow (2.0, (scaleStartKey - keyA4) / 12.0)),
                                         {} }
        : readScalaMapping (settings.kbm, settings.kbmName, *scale.value);

    if (! mapping.value.has_value())
        return { nullptr, mapping.error };

    if (! settings.kbm.empty())
        mapping.value->referenceFrequency *= reference;

    const auto frequencies = keyFrequencies (*scale.value, *mapping.value);
    const auto earlier = earlierFrequencies (settings, *mapping.value);

    // Where the tuning library's own table agrees with the format, its numbers are kept to the last bit, so
    // that a project saved with them plays exactly as it did; where it does not, the format's pitches play.
    const auto& played = earlier.has_value() && agree (*earlier, frequencies) ? *earlier : frequencies;

    for (int key = 0; key < KeyTable::numKeys; ++key)
        table->ratio[(size_t) key] = played[(size_t) key] / equalTemperedFrequency (key);

    table->scaleDescription = scale.value->description;
    table->shownCents.push_back (0.0);
    table->shownCents.insert (table->shownCents.end(), scale.value->cents.begin(), scale.value->cents.end());

    return { std::move (table), {} };
}

std::unique_ptr<const KeyTable> makeDefaultKeyTable()
{
    return std::move (makeKeyTable ({}).table);
}
} // namespace tuning
