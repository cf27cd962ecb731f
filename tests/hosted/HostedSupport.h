#pragma once

#include "BundleLoading.h"
#include "TestAudio.h"

#include <kaldro5/hosting/HostedInstrument.h>
#include <kaldro5/hosting/HostedModule.h>

namespace hostedtests
{
/** A copy of the built bundle without its shipped bank, and a session folder that becomes the working
    directory while this lives: a bank written to bankFolder() is the one the instrument finds, as when
    a host is started from a project folder holding Resources/KALDRO5.
*/
class ScratchInstall
{
public:
    ScratchInstall();
    ~ScratchInstall();

    juce::File bankFolder() const { return scratch.file ("session/Resources/KALDRO5"); }
    juce::File bankFile() const { return bankFolder().getChildFile ("KALDRO5.sfz"); }

    /** Loads the bundle copy (after the bank is in place, instances created later find it). */
    std::shared_ptr<kaldro5::hosting::HostedModule> loadModule() const;

private:
    testaudio::ScratchFolder scratch;
    juce::File bundleCopy;
    juce::File previousDirectory;
};
} // namespace hostedtests
