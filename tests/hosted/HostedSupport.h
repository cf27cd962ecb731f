#pragma once

#include "BundleLoading.h"
#include "TestAudio.h"

#include <kaldro5/hosting/HostedInstrument.h>
#include <kaldro5/hosting/HostedModule.h>

#include <utility>
#include <vector>

namespace hostedtests
{
/** Renders a run of blocks from the instrument, delivering each event (at its time in seconds) inside
    the block where it falls.
*/
juce::AudioBuffer<float> render (kaldro5::hosting::HostedInstrument& instrument, double seconds,
                                 std::vector<std::pair<double, kaldro5::hosting::MidiEvent>> events, double sampleRate,
                                 int blockSize);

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
