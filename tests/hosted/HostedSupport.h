#pragma once

#include "BundleLoading.h"
#include "TestAudio.h"

#include <kaldro5/hosting/HostedInstrument.h>
#include <kaldro5/hosting/HostedModule.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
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

/** The events that fall in the block of n samples starting at pos, each at its offset in the block. */
std::vector<kaldro5::hosting::MidiEvent> eventsInBlock (
    const std::vector<std::pair<double, kaldro5::hosting::MidiEvent>>& events, int pos, int n, double sampleRate);

/** The processor's own chunk at the start of a component state (magic, stated length, the text, a zero):
    its XML text.
*/
std::string chunkText (const kaldro5::hosting::InstrumentState& state);

/** The state with the chunk's first element whose tag begins `tagStart` (as "<TOUCH") replaced by
    `element` (or, with an empty one, removed); the framework's own data after the chunk kept as it is.
*/
kaldro5::hosting::InstrumentState withChunkElement (const kaldro5::hosting::InstrumentState& state,
                                                    const std::string& tagStart, const std::string& element);

/** The level of the whole buffer in dB (-200 for silence). */
double levelDb (const juce::AudioBuffer<float>& out);

/** Whether two renderings are the same, bit for bit. */
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

/** A key held for 0.4 s at a MIDI velocity, then let go and left 0.3 s to die away (all notes off at
    its end), so that the next note starts in silence; what the key played while held.
*/
juce::AudioBuffer<float> playHeldNote (kaldro5::hosting::HostedInstrument& target, int key, int velocity,
                                       double sampleRate, int blockSize);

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

/** The shipped bank as the built bundle carries it (in Contents/Resources, the first place searched). */
juce::File shippedBankFile();

/** One instance of the built module playing its shipped bank, in stereo at sampleRate in blocks of
    blockSize.
*/
class ShippedInstrument : public ::testing::Test
{
protected:
    ShippedInstrument (double sampleRate, int blockSize) : hostRate (sampleRate), hostBlockSize (blockSize) {}

    void SetUp() override
    {
        ASSERT_TRUE (shippedBankFile().existsAsFile());
        module = moduletests::loadModule();
        ASSERT_NE (module, nullptr);
        std::string error;
        instrument = kaldro5::hosting::HostedInstrument::create (module, error);
        ASSERT_NE (instrument, nullptr) << error;
        ASSERT_TRUE (instrument->setupProcessing (hostRate, hostBlockSize, 2)) << instrument->getLastError();
    }

    const double hostRate;
    const int hostBlockSize;
    std::shared_ptr<kaldro5::hosting::HostedModule> module;
    std::unique_ptr<kaldro5::hosting::HostedInstrument> instrument;
};

/** A copy of the built bundle without its shipped bank, and a working directory holding a generated
    one (Bank::write fills it): the instrument must find the bank through the working directory, as a
    host started there would. Each test gets a fresh instance, processing at 44.1 kHz in blocks of 256.
*/
template<typename Bank>
class HostedBank : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        install = std::make_unique<hostedtests::ScratchInstall>();
        Bank::write (install->bankFolder(), install->bankFile());
        module = install->loadModule();
    }

    static void TearDownTestSuite()
    {
        module.reset();
        install.reset();
    }

    void SetUp() override
    {
        ASSERT_NE (module, nullptr);
        std::string error;
        instrument = kaldro5::hosting::HostedInstrument::create (module, error);
        ASSERT_NE (instrument, nullptr) << error;
        ASSERT_TRUE (instrument->setupProcessing (44100.0, 256, 2)) << instrument->getLastError();
    }

    void TearDown() override { instrument.reset(); }

    static inline std::unique_ptr<hostedtests::ScratchInstall> install;
    static inline std::shared_ptr<kaldro5::hosting::HostedModule> module;
    std::unique_ptr<kaldro5::hosting::HostedInstrument> instrument;
};
} // namespace hostedtests
