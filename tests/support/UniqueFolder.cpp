#include "UniqueFolder.h"

#include <cstdlib>
#include <vector>

namespace testaudio
{
juce::File createUniqueFolder (const juce::String& prefix)
{
    const auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile (prefix + "XXXXXX")
                             .getFullPathName()
                             .toStdString();
    std::vector<char> path (pattern.begin(), pattern.end());
    path.push_back (0);

    // mkdtemp creates the folder itself, so a name can never be handed out twice.
    const auto* made = ::mkdtemp (path.data());
    jassert (made != nullptr);
    return made != nullptr ? juce::File (made) : juce::File();
}
} // namespace testaudio
