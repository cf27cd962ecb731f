#pragma once

#include "touch/TouchCurve.h"

#include <juce_data_structures/juce_data_structures.h>

/** The touch in the saved state: a child of the parameter tree, <TOUCH softest="S" hardest="H" shape="k"/>. */
namespace touch
{
inline constexpr const char* treeType = "TOUCH";

/** The settings a saved child holds, every field brought to its nearest valid value or its default
    (makeSettings); no child at all gives the defaults.
*/
TouchSettings readTouch (const juce::ValueTree& child);

/** The child that saves these settings, numbers as decimal text. */
juce::ValueTree writeTouch (const TouchSettings& settings);
} // namespace touch
