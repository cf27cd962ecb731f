#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

/** Checking and rebuilding the processor's state chunk: the framework's binary XML wrapper around the
    parameter tree, which hosts keep in projects and presets.
*/
namespace statechunk
{
/** Whether the chunk's text can be handed to the framework's XML parser. Text that is not well-formed
    UTF-8, or holds a processing instruction other than the leading declaration, is refused: the parser
    reads past the end of a cut-short character, loops forever on other malformed UTF-8, and never
    finishes on a stray instruction inside an element (StateRestoreText.ChunksTheParserCannotReadSafelyAreRefused).
*/
bool isSafeToParse (const void* data, int sizeInBytes);

/** The tree to restore from a parsed chunk: for each parameter of `parameters`, in the tree state's own
    order, the value of the first child carrying its id when that value is a finite number, and the
    parameter's current value otherwise (SavedState.AcceptedAndIgnoredChunks).
*/
juce::ValueTree rebuildParameterTree (const juce::XmlElement& chunk, juce::AudioProcessorValueTreeState& parameters);

/** A saved value as a number, only when its whole text is one finite number. The framework's own
    conversion reads "", "abc" or "nan" as 0 or NaN.
*/
std::optional<double> finiteNumber (const juce::String& text);

/** The first child of the chunk's root with this type, as a tree; an invalid tree when there is none.
    Settings of the instrument that are not host parameters travel as such children of the parameter
    tree, each read back (clamped or defaulted) by its own function.
*/
juce::ValueTree findSettingsChild (const juce::XmlElement& chunk, const juce::Identifier& type);
} // namespace statechunk
