#pragma once

#include <juce_events/juce_events.h>

namespace juce::detail
{
// JUCE's own message pump on Linux. Tests use it to run posted calls without enabling modal loops in
// the shared code (which the plug-in must not have).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace testaudio
{
/** Runs every message already posted to the message thread (and any they post in turn). */
inline void drainMessageQueue()
{
    for (int i = 0; i < 10000 && juce::detail::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}
} // namespace testaudio
