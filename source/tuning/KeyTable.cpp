#include "tuning/KeyTable.h"

#include <Tunings.h>

#include <algorithm>
#include <cmath>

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

std::string checkText (const std::string& text, const char* what)
{
    if (text.size() > TuningSettings::largestScalaText)
        return std::string ("The ") + what + " file is larger than 64 KiB.";

    if (! isText (text))
        return std::string ("The ") + what + " file is not text.";

    return {};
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

        const auto offsets = temperamentOffsets (settings.temperament, settings.key);

        // In equal temperament at 440 Hz every factor is exactly 1, so every note plays as its recording.
        for (int key = 0; key < KeyTable::numKeys; ++key)
            table->ratio[(size_t) key] = reference * std::pow (2.0, offsets[(size_t) (key % notesPerOctave)] / 1200.0);

        table->shownCents.assign (offsets.begin(), offsets.end());
        return { std::move (table), {} };
    }

    settings.key = 0;

    for (const auto* text : { &settings.scl, &settings.kbm })
        if (auto error = checkText (*text, text == &settings.scl ? "scale" : "keyboard mapping"); ! error.empty())
            return { nullptr, error };

    try
    {
        const auto scale = Tunings::parseSCLData (settings.scl);
        // Without a mapping, degree 0 on key 60 at the pitch equal temperament at the reference gives it;
        // a mapping's own reference frequency moves with the reference pitch. (The library writes the
        // frequency it is given into a mapping's text, rounded to a thousandth of a hertz: it is set again
        // here exactly.)
        auto mapping = settings.kbm.empty() ? Tunings::startScaleOnAndTuneNoteTo (scaleStartKey, scaleStartKey, 1.0)
                                            : Tunings::parseKBMData (settings.kbm);
        mapping.tuningFrequency = settings.kbm.empty() ? settings.a4 * std::pow (2.0, (scaleStartKey - keyA4) / 12.0)
                                                       : mapping.tuningFrequency * reference;
        mapping.tuningPitch = mapping.tuningFrequency / Tunings::MIDI_0_FREQ;

        const Tunings::Tuning tuned (scale, mapping);

        for (int key = 0; key < KeyTable::numKeys; ++key)
        {
            const auto ratio = tuned.frequencyForMidiNote (key) / equalTemperedFrequency (key);
            table->ratio[(size_t) key] =
                tuned.isMidiNoteMapped (key) && std::isfinite (ratio) && ratio > 0.0 ? ratio : 0.0;
        }

        table->scaleDescription = scale.description;
        table->shownCents.push_back (0.0);

        for (const auto& tone : scale.tones)
            table->shownCents.push_back (tone.cents);
    }
    catch (const std::exception& e)
    {
        return { nullptr, e.what() };
    }

    return { std::move (table), {} };
}

std::unique_ptr<const KeyTable> makeDefaultKeyTable()
{
    return std::move (makeKeyTable ({}).table);
}
} // namespace tuning
