#pragma once

#include "BundleLoading.h"
#include "TestAudio.h"

#include <kaldro5/hosting/HostedInstrument.h>
#include <kaldro5/hosting/HostedModule.h>

#include <memory>

namespace reliability
{
/** A fresh instance of the module's instrument, set up for stereo processing. */
std::unique_ptr<kaldro5::hosting::HostedInstrument> createInstrument (
    const std::shared_ptr<kaldro5::hosting::HostedModule>&, double sampleRate = 44100.0, int maxBlockSize = 512);

/** A copy of the built bundle whose shipped bank is replaced by a small generated one (a few short
    stereo tones), for tests that create many instances and care about their cost, not their sound.
*/
class SmallBankBundle
{
public:
    SmallBankBundle();

    juce::File get() const { return bundle; }

    static constexpr int numSamples = 8;
    static constexpr int framesPerSample = 88200;

private:
    testaudio::ScratchFolder scratch;
    juce::File bundle;
};

/** The parameters by the titles the edit controller gives them. */
struct ParameterIds
{
    uint32_t volume = 0;
    uint32_t reverb = 0;
};

ParameterIds findParameters (const kaldro5::hosting::HostedInstrument&);

/** The largest magnitude in the buffer, or infinity when any sample is not finite. */
float peakOf (const juce::AudioBuffer<float>&);
} // namespace reliability
