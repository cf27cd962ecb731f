/*
 * Starts a child process with posix_spawn, sends its output to a file, and keeps track of how it
 * ended. waitForExit() is the one place that collects the child; isRunning() and the destructor go
 * through it. The status it stores also stops sendSignal() once the child is gone.
 */
#include "RunningProgram.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace kaldro5::appwindow
{
namespace
{
/** The null-terminated array of C strings exec-style calls take, pointing into the given strings. */
std::vector<char*> execArray (std::vector<std::string>& strings)
{
    // The pointers hold only while the strings stay unchanged, so both callers fill their vector
    // completely first.
    std::vector<char*> result;
    for (auto& s : strings)
        result.push_back (s.data());
    result.push_back (nullptr);
    return result;
}
} // namespace

std::unique_ptr<RunningProgram> RunningProgram::start (const juce::StringArray& command,
                                                       const juce::StringArray& environment,
                                                       const juce::File& outputFile, std::string& error)
{
    if (command.isEmpty())
        return (error = "no program to start"), nullptr;

    std::vector<std::string> arguments;
    for (const auto& c : command)
        arguments.push_back (c.toStdString());
    auto argv = execArray (arguments);

    // This process's environment, with the given variables set over it.
    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const juce::String existing (*e);
        // The name keeps its "=", so a given HOME=/tmp/x replaces HOME but leaves a variable such
        // as HOMEPAGE alone.
        const auto name = existing.upToFirstOccurrenceOf ("=", true, false);
        if (! std::any_of (environment.begin(), environment.end(), [&] (const auto& v) { return v.startsWith (name); }))
            variables.emplace_back (*e);
    }
    for (const auto& v : environment)
        variables.push_back (v.toStdString());
    auto envp = execArray (variables);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    const auto outputPath = outputFile.getFullPathName().toStdString();
    // The actions run in the child in the order added: standard output is opened first, then
    // standard error becomes a duplicate of it. Sharing one file offset keeps the two from
    // overwriting each other.
    posix_spawn_file_actions_addopen (&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);

    pid_t pid = -1;
    // posix_spawn returns the error number itself, which is why strerror is given the result and
    // not errno. It takes argv[0] as a path, without searching PATH.
    const auto result = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);

    if (result != 0)
        return (error = "cannot start " + arguments[0] + ": " + std::strerror (result)), nullptr;

    return std::unique_ptr<RunningProgram> (new RunningProgram (pid, outputFile));
}

RunningProgram::RunningProgram (int processId, juce::File output) : pid (processId), outputFile (std::move (output)) {}

RunningProgram::~RunningProgram()
{
    if (isRunning())
    {
        // SIGKILL cannot be caught or ignored; the wait after it collects the child so that no
        // zombie is left.
        sendSignal (SIGKILL);
        waitForExit (5000);
    }
}

bool RunningProgram::sendSignal (int signalNumber) const
{
    // Once the child has been collected its process id may belong to another process, so nothing
    // is sent after that.
    return ! status.has_value() && ::kill (pid, signalNumber) == 0;
}

bool RunningProgram::isRunning()
{
    // A zero timeout polls once. It may store the exit status, so this method is not const.
    return ! waitForExit (0).has_value();
}

std::optional<int> RunningProgram::waitForExit (int timeoutMilliseconds)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

    while (! status.has_value())
    {
        int raw = 0;
        // A child can be collected only once, so the result is stored and later calls return it at
        // once. An exit with code 3 gives 3; an end by SIGKILL gives -9.
        if (::waitpid (pid, &raw, WNOHANG) == pid)
            status = WIFEXITED (raw) ? WEXITSTATUS (raw) : -WTERMSIG (raw);
        else if (juce::Time::getMillisecondCounter() >= deadline)
            break;
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    return status;
}
} // namespace kaldro5::appwindow
