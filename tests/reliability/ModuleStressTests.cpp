// The built module driven the way demanding hosts drive it, in one process: many instances coming and
// going, the processing set-up changing between prepares, blocks of every size including none, and a
// flood of MIDI. Nothing may crash, leak, or put out anything but finite samples at a sane level.

#include "BuiltModule.h"
#include "ProcessMemory.h"

#include "samples/SamplePool.h"
#include "voices/SampleEngine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using kaldro5::hosting::HostedInstrument;
using kaldro5::hosting::MidiEvent;

constexpr int sustainPedal = 64;

#if defined(__SANITIZE_THREAD__)
#define KALDRO5_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KALDRO5_THREAD_SANITIZER 1
#endif
#endif
#ifdef KALDRO5_THREAD_SANITIZER
constexpr bool underThreadSanitizer = true;
#else
constexpr bool underThreadSanitizer = false;
#endif

// One note at full velocity, default volume (-6 dB) and no reverb: the shipped samples stay below full
// scale, so the output stays below half of it.
constexpr float singleNoteCeiling = 0.5f;

// All 64 voices at full scale, +12 dB of volume, and the reverb's wet path adding at most as much again.
constexpr float floodCeiling = 64.0f * 4.0f * 2.0f;

/** Renders numBlocks blocks, the events in the first; returns everything rendered. */
juce::AudioBuffer<float> render (HostedInstrument& instrument, int blockSize, int numBlocks,
                                 const std::vector<MidiEvent>& firstBlockEvents = {})
{
    const auto channels = instrument.getNumOutputChannels();
    juce::AudioBuffer<float> out (channels, blockSize * numBlocks);
    juce::AudioBuffer<float> block (channels, blockSize);

    for (int i = 0; i < numBlocks; ++i)
    {
        block.clear();
        EXPECT_TRUE (instrument.process (block.getArrayOfWritePointers(), channels, blockSize,
                                         i == 0 ? firstBlockEvents : std::vector<MidiEvent>()))
            << instrument.getLastError();
        for (int ch = 0; ch < channels; ++ch)
            out.copyFrom (ch, i * blockSize, block, ch, 0, blockSize);
    }

    return out;
}
} // namespace

TEST (ModuleStress, HundredInstancesComeAndGoWithoutMemoryGrowing)
{
    reliability::SmallBankBundle bundle;
    auto module = moduletests::loadModule (bundle.get());
    ASSERT_NE (module, nullptr);

    const auto cycle = [&]
    {
        auto instrument = reliability::createInstrument (module);
        ASSERT_NE (instrument, nullptr);
        const auto out = render (*instrument, 512, 4, { MidiEvent::noteOn (0, 0, 60, 1.0f) });
        ASSERT_GT (out.getMagnitude (0, out.getNumSamples()), 0.0f) << "each instance loads the bank and plays";
        const auto state = instrument->getState();
        ASSERT_TRUE (state.has_value() && instrument->setState (*state));
    };

    // Resident memory after each instance has gone, with the allocator's spare memory handed back each
    // time so that it cannot pile up and pass for growth.
    std::vector<size_t> resident;
    for (int i = 0; i < 100; ++i)
    {
        cycle();
        resident.push_back (reliability::residentBytes());
    }

    // The first instances fill caches that stay (the framework's singletons, the allocators' own
    // bookkeeping); after them, each instance must give back what it took. One leaked instance holds
    // its whole decoded bank, so even a small part of one per instance adds up to more than two banks.
    constexpr size_t bankBytes =
        reliability::SmallBankBundle::numSamples * reliability::SmallBankBundle::framesPerSample * 2 * sizeof (float);
    const auto growth = resident[99] > resident[9] ? resident[99] - resident[9] : 0;

    // ThreadSanitizer's allocator keeps what it has freed for its own reuse and bookkeeping, and with 64
    // voices' streams per instance that alone passes the bound (17 MiB over 90 instances): there the
    // instances come and go for the race checks, and leaks are the other builds' to find (LeakSanitizer
    // in the address-sanitizer build, and this bound in the normal build).
    if (underThreadSanitizer)
        GTEST_SKIP() << "resident memory under ThreadSanitizer grew by " << growth / 1024 << " KiB; not a measure";

    EXPECT_LT (growth, 2 * bankBytes) << "resident memory grew by " << growth / 1024 << " KiB over 90 instances";
}

TEST (ModuleStress, InstancesShareOneBankAndTheLastToGoReleasesIt)
{
    auto module = moduletests::loadModule();
    ASSERT_NE (module, nullptr);

    // A first instance fills the caches that stay for the life of the process.
    ASSERT_NE (reliability::createInstrument (module), nullptr);

    const auto baseline = (double) reliability::residentBytes();
    std::vector<std::unique_ptr<HostedInstrument>> instances;
    instances.push_back (reliability::createInstrument (module));
    const auto one = (double) reliability::residentBytes() - baseline;

    while (instances.size() < 8)
        instances.push_back (reliability::createInstrument (module));

    const auto eight = (double) reliability::residentBytes() - baseline;

    for (auto& instance : instances)
    {
        ASSERT_NE (instance, nullptr);
        const auto out = render (*instance, 512, 4, { MidiEvent::noteOn (0, 0, 60, 1.0f) });
        EXPECT_GT (out.getMagnitude (0, out.getNumSamples()), 0.01f) << "every instance plays the shared bank";
    }

    instances.clear();
    const auto after = (double) reliability::residentBytes() - baseline;

    // The first instance holds the heads of the shipped bank's samples (the same engine in this process
    // says how large they are); a further one adds only its own parts (about 2 MiB, mostly the framework's
    // controller with its MIDI-controller parameters). A copy of the heads per instance would add as
    // much again as the first.
    SampleEngine engine;
    ASSERT_TRUE (engine.loadBank (moduletests::builtBundle().getChildFile ("Contents/Resources/KALDRO5/KALDRO5.sfz")));
    const auto heads = (double) SamplePool::getShared().getNumHeldBytes();

    constexpr double mebibyte = 1024.0 * 1024.0;
    const auto perFurther = (eight - one) / 7.0;
    EXPECT_GT (heads, 2.0 * mebibyte);

    // Under a sanitizer whose runtime holds every allocation at once, the voices' streaming buffers count
    // for each instance from its creation; elsewhere they are held only once they are played.
    if (reliability::untouchedMemoryStaysOutOfTheProcess())
    {
        EXPECT_GT (one, heads) << "one instance holds the heads";
        EXPECT_LT (perFurther, one - 0.5 * heads)
            << "each further instance adds " << perFurther / mebibyte << " MiB, the first " << one / mebibyte
            << " MiB, the heads " << heads / mebibyte << " MiB";
    }

    // Once all have gone, the heads have gone with them: what stays (some of the allocator's and a
    // sanitizer's bookkeeping) is less than the first instance added, by most of the heads.
    if (reliability::freedMemoryLeavesTheProcess())
    {
        EXPECT_LT (after, one - 0.5 * heads) << "memory left after the last instance went: " << after / mebibyte
                                             << " MiB, the first added " << one / mebibyte << " MiB";
    }
}

// A host that keeps the module loaded while instances come and go, as it does between projects, with the
// shipped bank (57 MiB of heads). Anonymous resident memory as the host sees it: nothing asks the
// allocator to hand back what it keeps, and the shared libraries' pages, which differ between machines,
// are not counted. 5 MiB leaves room for what a first instance keeps for good (the framework's
// singletons, thread stacks the C library keeps for reuse) and is a tenth of the heads, which are what
// must not stay.
constexpr double memoryTolerance = 5.0 * 1024.0 * 1024.0;

TEST (ModuleStress, TheLastInstanceToCloseGivesItsMemoryBackAndANewOneCostsTheSame)
{
    if (! reliability::usesTheSystemAllocator())
        GTEST_SKIP() << "a sanitizer's allocator keeps what is freed its own way";

    auto module = moduletests::loadModule();
    ASSERT_NE (module, nullptr);
    const auto alone = (double) reliability::residentBytesUntrimmed();
    std::vector<double> added;

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round == 0 ? "first instance" : "a first instance again");
        auto instance = reliability::createInstrument (module);
        ASSERT_NE (instance, nullptr);
        added.push_back ((double) reliability::residentBytesUntrimmed() - alone);
        instance.reset();

        const auto left = (double) reliability::residentBytesUntrimmed() - alone;
        EXPECT_LT (std::abs (left), memoryTolerance) << "left resident once closed: " << left / 1048576.0
                                                     << " MiB, the instance added " << added.back() / 1048576.0;
    }

    EXPECT_GT (added[0], 10.0 * memoryTolerance) << "the instance holds the heads";
    EXPECT_NEAR (added[1], added[0], memoryTolerance);
}

TEST (ModuleStress, RoundsOfInstancesComingAndGoingLeaveTheProcessFlat)
{
    if (! reliability::usesTheSystemAllocator())
        GTEST_SKIP() << "a sanitizer's allocator keeps what is freed its own way";

    auto module = moduletests::loadModule();
    ASSERT_NE (module, nullptr);
    std::vector<double> withInstances, closed;

    for (int round = 0; round < 10; ++round)
    {
        std::vector<std::unique_ptr<HostedInstrument>> instances;

        while (instances.size() < 4)
        {
            instances.push_back (reliability::createInstrument (module));
            ASSERT_NE (instances.back(), nullptr);
        }

        withInstances.push_back ((double) reliability::residentBytesUntrimmed());
        instances.clear();
        closed.push_back ((double) reliability::residentBytesUntrimmed());
    }

    for (size_t round = 1; round < withInstances.size(); ++round)
    {
        SCOPED_TRACE (testing::Message() << "round " << round + 1);
        EXPECT_NEAR (withInstances[round], withInstances[round - 1], memoryTolerance);
        EXPECT_NEAR (closed[round], closed[round - 1], memoryTolerance);
    }
}

TEST (ModuleStress, ProcessingSetUpMayChangeBetweenPrepares)
{
    struct SetUp
    {
        double sampleRate;
        int blockSize;
        int channels;
    };

    // From a one-sample block to one far larger than any audio device's, at rates from telephone to studio.
    const SetUp setUps[] = {
        { 44100.0, 512, 2 }, { 96000.0, 32, 2 },    { 22050.0, 4096, 1 }, { 192000.0, 1, 2 },
        { 8000.0, 8192, 2 }, { 48000.0, 65536, 2 }, { 44100.0, 3, 1 },    { 44100.0, 512, 2 },
    };

    auto module = moduletests::loadModule();
    auto instrument = reliability::createInstrument (module);
    ASSERT_NE (instrument, nullptr);

    for (const auto& setUp : setUps)
    {
        SCOPED_TRACE (testing::Message() << setUp.sampleRate << " Hz, blocks of " << setUp.blockSize << ", "
                                         << setUp.channels << " channel(s)");
        ASSERT_TRUE (instrument->setupProcessing (setUp.sampleRate, setUp.blockSize, setUp.channels))
            << instrument->getLastError();

        const auto numBlocks = std::max (1, (int) (0.05 * setUp.sampleRate) / setUp.blockSize);
        const auto out = render (*instrument, setUp.blockSize, numBlocks, { MidiEvent::noteOn (0, 0, 60, 1.0f) });
        EXPECT_LE (reliability::peakOf (out), singleNoteCeiling);
        EXPECT_GT (out.getMagnitude (0, out.getNumSamples()), 0.0f) << "the note sounds";

        render (*instrument, setUp.blockSize, 1, { MidiEvent::noteOff (0, 0, 60) });
    }
}

TEST (ModuleStress, ZeroSampleBlocksDeliverParameterChanges)
{
    auto module = moduletests::loadModule();
    auto instrument = reliability::createInstrument (module);
    ASSERT_NE (instrument, nullptr);
    const auto ids = reliability::findParameters (*instrument);

    juce::AudioBuffer<float> block (2, 512);

    const auto levelOfANote = [&]
    {
        const std::vector<MidiEvent> none, noteOn { MidiEvent::noteOn (0, 0, 60, 1.0f) },
            noteOff { MidiEvent::noteOff (0, 0, 60) };
        double sum = 0.0;
        for (int i = 0; i < 8; ++i)
        {
            block.clear();
            EXPECT_TRUE (
                instrument->processAudioOnly (block.getArrayOfWritePointers(), 2, 512, i == 0 ? noteOn : none));
            EXPECT_TRUE (testaudio::allFinite (block));
            sum += testaudio::rms (block);
        }
        // Let the release (180 ms) and the key's release sound (under half a second) end before the next
        // note is measured.
        for (int i = 0; i < 60; ++i)
            instrument->processAudioOnly (block.getArrayOfWritePointers(), 2, 512, i == 0 ? noteOff : none);
        return sum;
    };

    const auto atDefault = levelOfANote();
    ASSERT_GT (atDefault, 0.0);

    // Both forms a host uses: a block with its buses but no samples, and one without buses at all.
    for (const auto withBuses : { true, false })
    {
        SCOPED_TRACE (withBuses ? "zero samples with buses" : "zero samples, no buses");
        ASSERT_TRUE (instrument->processAudioOnly (block.getArrayOfWritePointers(), 2, 0, {},
                                                   { { ids.volume, 0.0, 0 } }, withBuses));
        EXPECT_LT (levelOfANote(), atDefault / 100.0) << "the volume went to -60 dB";

        ASSERT_TRUE (instrument->processAudioOnly (block.getArrayOfWritePointers(), 2, 0, {},
                                                   { { ids.volume, 54.0 / 72.0, 0 } }, withBuses));
        EXPECT_NEAR (levelOfANote(), atDefault, atDefault * 0.1) << "and back to -6 dB";
    }
}

TEST (ModuleStress, MidiFloodOnEveryChannelStaysBoundedAndEndsInSilence)
{
    auto module = moduletests::loadModule();
    auto instrument = reliability::createInstrument (module);
    ASSERT_NE (instrument, nullptr);
    const auto ids = reliability::findParameters (*instrument);
    instrument->setParameterNormalized (ids.volume, 1.0);
    instrument->setParameterNormalized (ids.reverb, 1.0);

    std::vector<MidiEvent> flood, release, pedalUp;
    for (int channel = 0; channel < 16; ++channel)
    {
        flood.push_back (MidiEvent::controller (0, channel, sustainPedal, 1.0f));
        flood.push_back (MidiEvent::pitchBend (0, channel, channel % 2 == 0 ? 0.0f : 1.0f));
        pedalUp.push_back (MidiEvent::controller (0, channel, sustainPedal, 0.0f));

        // Spread over the block, each at its own offset.
        for (int note = 0; note < 128; ++note)
        {
            flood.push_back (MidiEvent::noteOn (note, channel, note, 1.0f));
            release.push_back (MidiEvent::noteOff (note, channel, note));
        }
    }

    std::vector<MidiEvent> bends;
    for (int channel = 0; channel < 16; ++channel)
        for (int i = 0; i < 512; i += 64)
            bends.push_back (MidiEvent::pitchBend (i, channel, (float) i / 511.0f));

    const auto flooded = render (*instrument, 512, 20, flood);
    const auto bent = render (*instrument, 512, 20, bends);
    const auto held = render (*instrument, 512, 40, release);
    EXPECT_GT (held.getMagnitude (held.getNumSamples() - 512, 512), 0.0f) << "the pedal holds the notes";

    const auto tail = render (*instrument, 512, 400, pedalUp);

    for (const auto* out : { &flooded, &bent, &held, &tail })
        EXPECT_LE (reliability::peakOf (*out), floodCeiling);

    EXPECT_LT (tail.getMagnitude (tail.getNumSamples() - 512, 512), 1.0e-4f) << "no voice is left hanging";
}
