#pragma once

#include <juce_core/juce_core.h>

/** Measurements that need a process of their own: this program started again with the child flag.

    Load time and resident memory depend on the state of the process's heap. In a process that has
    already decoded the bank, freed pages stay resident and are reused, so a second load pays no page
    faults (costly on virtual machines) and adds no resident memory. A host's scanner, and a host opening a
    project, start from a fresh process; so does every one of these measurements, floors included.
*/
namespace FreshProcess
{
inline constexpr const char* childFlag = "--fresh-process";

/** True when the program was started as a child. */
bool isChild (int argc, char** argv);

/** The child's work (see ChildTasks.h); returns its exit code. */
int runChild (int argc, char** argv);

/** Starts a child with the given task and arguments and returns the key=value lines it printed. Stops the
    run if the child fails.
*/
juce::StringPairArray run (const juce::StringArray& taskAndArguments);

/** One value from a child's answer; stops the run if it is missing. */
double getValue (const juce::StringPairArray& answer, const char* key);
} // namespace FreshProcess
