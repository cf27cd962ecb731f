#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <string>

namespace kaldro5::appwindow
{
/** A program started in the background, as a desktop launcher starts one, with its output going to a
    file. It is killed if still running when this object goes away.
*/
class RunningProgram
{
public:
    /** Starts command[0] with the given arguments and extra environment variables (NAME=value); null,
        with the reason, when it cannot be started.
    */
    static std::unique_ptr<RunningProgram> start (const juce::StringArray& command,
                                                  const juce::StringArray& environment, const juce::File& outputFile,
                                                  std::string& error);
    ~RunningProgram();

    RunningProgram (const RunningProgram&) = delete;
    RunningProgram& operator= (const RunningProgram&) = delete;

    int getProcessId() const noexcept { return pid; }
    bool sendSignal (int signalNumber) const;
    bool isRunning();

    /** Waits for the program to end: its exit status, or minus the number of the signal that ended it;
        nothing if it is still running after the timeout.
    */
    std::optional<int> waitForExit (int timeoutMilliseconds);

    /** What the program wrote to its standard output and error so far. */
    juce::String getOutput() const { return outputFile.loadFileAsString(); }

private:
    RunningProgram (int pid, juce::File outputFile);

    int pid = -1;
    std::optional<int> status;
    juce::File outputFile;
};
} // namespace kaldro5::appwindow
