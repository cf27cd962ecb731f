#pragma once

#include <juce_core/juce_core.h>

/** Finds the bank description file Resources/KALDRO5/KALDRO5.sfz without any setting or dialog.

    Looks below, in order: the folder above the module's folder (the bundle's Contents folder), the
    module's own folder, the fixed development folder (Windows only), and the current working directory.
    Returns the first candidate that exists as a file, or the first candidate when none does.
*/
juce::File findBankFile();

/** The same search with the module file and working directory given, so that it can be exercised
    without moving the module.
*/
juce::File findBankFile (const juce::File& moduleFile, const juce::File& workingDirectory);

/** The candidates of the search, in search order. */
juce::Array<juce::File> getBankFileCandidates (const juce::File& moduleFile, const juce::File& workingDirectory);
