/*
 * Turns tuning settings into an XML element and back. Writing and reading both pass the pitch and
 * key through the same clamps, so neither side lets through a value out of range. The Scala texts
 * and their file names travel only with the Scala temperament; for the others they are left out on
 * writing and stay empty on reading.
 */
#include "tuning/TuningState.h"

#include "plugin/StateChunk.h"

#include <cmath>
#include <optional>
#include <tuple>

namespace tuningstate
{
namespace
{
constexpr const char* sclName = "SCL";
constexpr const char* kbmName = "KBM";

// The name of the file a Scala text came from, shown in the window; not needed to play the tuning.
constexpr const char* fileAttribute = "file";
constexpr int longestFileName = 255;

// Only a whole text that is one finite number counts; the framework's own conversion reads "abc" as 0.
std::optional<double> number (const juce::XmlElement& element, const char* attribute)
{
    if (! element.hasAttribute (attribute))
        return std::nullopt;

    return statechunk::finiteNumber (element.getStringAttribute (attribute));
}

std::string textOf (const juce::XmlElement& element)
{
    return element.getAllSubText().toStdString();
}

std::string fileNameOf (const juce::XmlElement* element)
{
    if (element == nullptr)
        return {};

    // Cut by characters, not bytes, so a multi-byte character is never split.
    return element->getStringAttribute (fileAttribute).substring (0, longestFileName).toStdString();
}
} // namespace

std::unique_ptr<juce::XmlElement> createElement (const tuning::TuningSettings& settings)
{
    auto element = std::make_unique<juce::XmlElement> (elementName);
    // One decimal holds the whole 0.1 Hz step, and read clamps the parsed number again: 442.04 is
    // written as 442.0.
    element->setAttribute ("a4", juce::String (tuning::clampA4 (settings.a4), 1));
    element->setAttribute ("temperament", juce::String (std::string (tuning::temperamentId (settings.temperament))));
    element->setAttribute ("key", tuning::clampKey (settings.key));

    if (settings.temperament == tuning::Temperament::scala)
    {
        for (const auto& [name, text, fileName] : { std::tuple { sclName, &settings.scl, &settings.sclName },
                                                    std::tuple { kbmName, &settings.kbm, &settings.kbmName } })
        {
            // An empty scale is still written, since read takes a missing one as equal
            // temperament. Comparing the pointers is enough, as the tuple carries kbmName itself.
            if (text->empty() && name == kbmName)
                continue;

            auto* child = element->createNewChildElement (name);

            if (! fileName->empty())
                child->setAttribute (fileAttribute, juce::String::fromUTF8 (fileName->data(), (int) fileName->size()));

            child->addTextElement (juce::String::fromUTF8 (text->data(), (int) text->size()));
        }
    }

    return element;
}

tuning::TuningSettings read (const juce::XmlElement& tree)
{
    tuning::TuningSettings settings;
    const auto* element = tree.getChildByName (elementName);

    if (element == nullptr)
        return settings;

    if (const auto a4 = number (*element, "a4"))
        settings.a4 = tuning::clampA4 (*a4);

    // Bounded as a double before the cast, which a huge value would overflow: 1e12 becomes 12,
    // then 11. The bounds lie one past each end, so clampKey still has the last word.
    if (const auto key = number (*element, "key"))
        settings.key = tuning::clampKey ((int) std::round (std::clamp (*key, -1.0, 12.0)));

    const auto id = element->getStringAttribute ("temperament").trim().toLowerCase().toStdString();
    settings.temperament = tuning::temperamentFromId (id).value_or (tuning::Temperament::equal);

    if (settings.temperament == tuning::Temperament::scala)
    {
        const auto* scl = element->getChildByName (sclName);
        const auto* kbm = element->getChildByName (kbmName);

        if (scl == nullptr)
        {
            // The pitch and key read above still apply.
            settings.temperament = tuning::Temperament::equal;
        }
        else
        {
            settings.scl = textOf (*scl);
            settings.kbm = kbm != nullptr ? textOf (*kbm) : std::string();
            settings.sclName = fileNameOf (scl);
            settings.kbmName = fileNameOf (kbm);
            // Drops the key read above; the pitch stays.
            settings.key = 0;
        }
    }

    return settings;
}
} // namespace tuningstate
