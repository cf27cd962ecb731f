#pragma once

#include <juce_core/juce_core.h>

namespace testsupport
{
/** What a command-line program printed (standard output and error together) and its exit status. */
struct ProgramRun
{
    int exitCode = -1; // -1 when the program could not be started
    juce::String output;
};

/** Runs a program to its end (or for at most two minutes), as a user would from a shell. */
ProgramRun runProgram (const juce::StringArray& command);
} // namespace testsupport
