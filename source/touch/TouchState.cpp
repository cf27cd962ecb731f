/*
 * Converts the touch settings to and from a child of the saved state tree. Reading only separates
 * numbers from missing values and leaves ranges and defaults to makeSettings().
 */
#include "touch/TouchState.h"

#include "plugin/StateChunk.h"

namespace touch
{
namespace
{
const juce::Identifier softestId ("softest"), hardestId ("hardest"), shapeId ("shape");

std::optional<double> numberAt (const juce::ValueTree& child, const juce::Identifier& name)
{
    // An invalid tree has no properties, so a missing child gives three empty values and thus the
    // defaults.
    if (! child.hasProperty (name))
        return std::nullopt;

    return statechunk::finiteNumber (child.getProperty (name).toString());
}

// Thousandths at most, without trailing zeros: "0.5", "-0.35", "0".
juce::String shapeText (double shape)
{
    // The three decimals ensure a point that stops the trimming of zeros: "0.000" becomes "0." and
    // then "0", keeping its first digit.
    return juce::String (shape, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}
} // namespace

TouchSettings readTouch (const juce::ValueTree& child)
{
    return makeSettings (numberAt (child, softestId), numberAt (child, hardestId), numberAt (child, shapeId));
}

juce::ValueTree writeTouch (const TouchSettings& settings)
{
    return juce::ValueTree (
        treeType,
        { { softestId, settings.softest }, { hardestId, settings.hardest }, { shapeId, shapeText (settings.shape) } });
}
} // namespace touch
