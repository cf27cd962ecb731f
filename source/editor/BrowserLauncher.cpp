/*
 * Sends each address to one replaceable function, kept in a function-local static shared by both
 * calls, or to the default browser while it is empty.
 */
#include "editor/BrowserLauncher.h"

namespace BrowserLauncher
{
namespace
{
LaunchFunction& currentLaunch()
{
    static LaunchFunction launch;
    return launch;
}
} // namespace

LaunchFunction setLaunchFunction (LaunchFunction newLaunch)
{
    return std::exchange (currentLaunch(), std::move (newLaunch));
}

void launch (const juce::URL& url)
{
    if (const auto& custom = currentLaunch())
        custom (url);
    else
        url.launchInDefaultBrowser();
}
} // namespace BrowserLauncher
