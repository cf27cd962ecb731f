#pragma once

#include <juce_core/juce_core.h>

#include <kaldro5/hosting/HostedModule.h>

#include <memory>

/** Finding and loading the module this build made, for the tests that host it. */
namespace moduletests
{
/** The built bundle: $KALDRO5_VST3 when set, else the one this build made. */
juce::File builtBundle();

/** Loads a bundle as a host does; fails the calling test with the reason (and returns null) when it
    cannot.
*/
std::shared_ptr<kaldro5::hosting::HostedModule> loadModule (const juce::File& bundle = builtBundle());
} // namespace moduletests
