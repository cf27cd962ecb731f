#pragma once

#include <juce_core/juce_core.h>

/** The standalone application's saved-state files: the instrument's own chunk, in a file with its own
    extension, so that Load lists only them and a file that is not one is refused before it reaches the
    instrument.
*/
namespace savedstatefile
{
inline constexpr const char* extension = ".kaldro5state";

/** The file chooser's pattern: "*.kaldro5state". */
juce::String pattern();

/** The file as saved: with the extension added when the name chosen lacks it. */
juce::File withExtension (const juce::File& chosen);

/** Whether the bytes are a state the instrument reads: the chunk it writes, not any other file. */
bool isSavedState (const juce::MemoryBlock& data);
} // namespace savedstatefile
