#include "editor/WindowState.h"

#include "plugin/StateChunk.h"

namespace windowstate
{
namespace
{
const juce::Identifier scaleId ("scale");
}

std::optional<double> readScale (const juce::ValueTree& child)
{
    if (! child.isValid() || ! child.hasProperty (scaleId))
        return std::nullopt;

    if (const auto scale = statechunk::finiteNumber (child.getProperty (scaleId).toString()))
        return juce::jlimit (smallestScale, largestScale, *scale);

    return std::nullopt;
}

juce::ValueTree writeScale (double scale)
{
    // Hundredths: every scale the window offers, and what its corner gives, read back as themselves.
    const auto hundredths = juce::roundToInt (juce::jlimit (smallestScale, largestScale, scale) * 100.0);
    return juce::ValueTree (treeType, { { scaleId, juce::String (hundredths / 100.0) } });
}
} // namespace windowstate
