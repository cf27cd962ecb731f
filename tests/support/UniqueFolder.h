#pragma once

#include <juce_core/juce_core.h>

namespace testaudio
{
/** A new, empty folder in the system's temporary folder, named from the prefix and made atomically, so
    that test programs started at the same moment never share one (and never delete each other's files).
*/
juce::File createUniqueFolder (const juce::String& prefix);
} // namespace testaudio
