#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

/** The window's scale in the saved state: a child of the parameter tree, <WINDOW scale="1.5"/>. The
    scale is the window's own zoom, on top of whatever scale the host or the desktop gives it.
*/
namespace windowstate
{
inline constexpr const char* treeType = "WINDOW";
inline constexpr double smallestScale = 0.75, largestScale = 2.0;

/** The scale a saved child holds, brought into 0.75..2; none when there is no child or its scale is not
    a number (the window then opens at 100 %).
*/
std::optional<double> readScale (const juce::ValueTree& child);

/** The child that saves this scale, as decimal text. */
juce::ValueTree writeScale (double scale);
} // namespace windowstate
