/*
 * Ties saved states to one extension, used for the chooser's pattern and for names on saving, and
 * checks a file's bytes before they are loaded.
 */
#include "standalone/SavedStateFile.h"

#include "plugin/StateChunk.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace savedstatefile
{
juce::String pattern()
{
    return juce::String ("*") + extension;
}

juce::File withExtension (const juce::File& chosen)
{
    return chosen.hasFileExtension (extension) ? chosen
                                               : chosen.withFileExtension (juce::String (extension).substring (1));
}

bool isSavedState (const juce::MemoryBlock& data)
{
    const auto size = (int) data.getSize();
    // The framework's binary XML starts with an 8-byte header, so 8 bytes or fewer cannot hold any
    // text.
    if (size <= 8 || ! statechunk::isSafeToParse (data.getData(), size))
        return false;

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data.getData(), size);
    return xml != nullptr && xml->hasTagName ("PARAMETERS");
}
} // namespace savedstatefile
