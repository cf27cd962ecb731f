#include "FreshProcess.h"

#include "ChildTasks.h"
#include "Fatal.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>

bool FreshProcess::isChild (int argc, char** argv)
{
    return argc >= 3 && std::string_view (argv[1]) == childFlag;
}

namespace
{
// The child's answer goes to a file the parent names, read once the child has exited: a pipe read over a
// long, silent measurement can end early when a signal interrupts it.
constexpr const char* answerFileVariable = "KALDRO5_BENCHMARK_ANSWER";
} // namespace

int FreshProcess::runChild (int argc, char** argv)
{
    const std::vector<std::string> arguments (argv + 3, argv + argc);
    std::ostringstream answer;

    if (! runChildTask (argv[2], arguments, answer))
    {
        std::cerr << "unknown task or wrong arguments: " << argv[2] << "\n";
        return 2;
    }

    if (const auto* answerFile = std::getenv (answerFileVariable))
        std::ofstream (answerFile) << answer.str();
    else
        std::cout << answer.str();

    return 0;
}

juce::StringPairArray FreshProcess::run (const juce::StringArray& taskAndArguments)
{
    // The program's own file, whatever the working directory now is (the framework resolves the path it
    // was started by against the current one).
    static const auto program = juce::File ("/proc/self/exe").getLinkedTarget();
    juce::StringArray command { program.getFullPathName(), childFlag };
    command.addArray (taskAndArguments);

    const juce::TemporaryFile answerFile;
    setenv (answerFileVariable, answerFile.getFile().getFullPathName().toRawUTF8(), 1);

    juce::ChildProcess child;
    requireThat (child.start (command, 0), "cannot start " + command.joinIntoString (" ").toStdString());
    requireThat (child.waitForProcessToFinish (300000) && child.getExitCode() == 0,
                 "a measurement in a fresh process failed: " + command.joinIntoString (" ").toStdString());

    const auto output = answerFile.getFile().loadFileAsString();

    juce::StringPairArray answer;

    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.contains ("="))
            answer.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));

    return answer;
}

double FreshProcess::getValue (const juce::StringPairArray& answer, const char* key)
{
    requireThat (answer.containsKey (key), std::string ("a fresh process gave no ") + key);
    return answer[key].getDoubleValue();
}
