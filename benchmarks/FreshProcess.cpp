#include "FreshProcess.h"

#include "ChildTasks.h"
#include "Fatal.h"

#include <iostream>
#include <string_view>

bool FreshProcess::isChild (int argc, char** argv)
{
    return argc >= 3 && std::string_view (argv[1]) == childFlag;
}

int FreshProcess::runChild (int argc, char** argv)
{
    const std::vector<std::string> arguments (argv + 3, argv + argc);

    if (! runChildTask (argv[2], arguments, std::cout))
    {
        std::cerr << "unknown task or wrong arguments: " << argv[2] << "\n";
        return 2;
    }

    return 0;
}

juce::StringPairArray FreshProcess::run (const juce::StringArray& taskAndArguments)
{
    juce::StringArray command { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                childFlag };
    command.addArray (taskAndArguments);

    juce::ChildProcess child;
    requireThat (child.start (command, juce::ChildProcess::wantStdOut),
                 "cannot start " + command.joinIntoString (" ").toStdString());

    const auto output = child.readAllProcessOutput();
    requireThat (child.waitForProcessToFinish (300000) && child.getExitCode() == 0,
                 "a measurement in a fresh process failed: " + command.joinIntoString (" ").toStdString());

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
