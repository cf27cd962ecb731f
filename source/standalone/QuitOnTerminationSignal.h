#pragma once

#include <juce_events/juce_events.h>

/** Turns SIGTERM (a desktop session logging out, `kill`, a service manager) and SIGINT (Ctrl-C in the
    terminal it was started from) into the application's ordinary quit request, so that the instrument's
    state and the device choices are saved as when the window is closed. Without it SIGTERM would end the
    process at once, and the framework's own SIGINT handler quits without saving the state. Create it on
    the message thread; one at a time.
*/
class QuitOnTerminationSignal final : private juce::Timer
{
public:
    QuitOnTerminationSignal();
    ~QuitOnTerminationSignal() override;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuitOnTerminationSignal)
};
