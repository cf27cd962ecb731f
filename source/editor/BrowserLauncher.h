#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Opens web addresses in the user's browser. Tests replace the launch so that none of them starts a
    real browser; message thread only.
*/
namespace BrowserLauncher
{
using LaunchFunction = std::function<void (const juce::URL&)>;

/** Replaces how addresses are opened and returns the previous way; an empty function restores the
    default (the system's default browser).
*/
LaunchFunction setLaunchFunction (LaunchFunction newLaunch);

/** Opens the address; a browser that fails to open is ignored. */
void launch (const juce::URL& url);
} // namespace BrowserLauncher
