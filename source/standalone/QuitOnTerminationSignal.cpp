/*
 * The signal handler only sets a flag, which a 100 ms timer polls on the message thread and turns
 * into a quit request.
 */
#include "standalone/QuitOnTerminationSignal.h"

#include <csignal>

namespace
{
constexpr int handledSignals[] { SIGTERM, SIGINT };

// Set by the handler, read on the message thread: the handler may do nothing else.
volatile std::sig_atomic_t terminationRequested = 0;

extern "C" void noteTerminationRequest (int)
{
    terminationRequested = 1;
}
} // namespace

QuitOnTerminationSignal::QuitOnTerminationSignal()
{
    // Cleared before the handlers go in, so a signal arriving right after is kept.
    terminationRequested = 0;
    for (auto signalNumber : handledSignals)
        std::signal (signalNumber, noteTerminationRequest);
    startTimer (100);
}

QuitOnTerminationSignal::~QuitOnTerminationSignal()
{
    for (auto signalNumber : handledSignals)
        std::signal (signalNumber, SIG_DFL);
}

void QuitOnTerminationSignal::timerCallback()
{
    if (terminationRequested == 0)
        return;

    // Cleared before the request, so one signal asks once and a later one asks again.
    terminationRequested = 0;
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
