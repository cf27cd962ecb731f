/*
 * Runs a command as a child process and hands back what it printed and its exit status.
 */
#include "ProgramRun.h"

namespace testsupport
{
ProgramRun runProgram (const juce::StringArray& command)
{
    juce::ChildProcess process;
    ProgramRun result;

    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;

    // Read before waiting, since a child blocked on a full output pipe would never finish.
    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (120000);
    result.exitCode = (int) process.getExitCode();
    return result;
}
} // namespace testsupport
