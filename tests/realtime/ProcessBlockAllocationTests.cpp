// The audio thread must never wait on the heap. The processor is played from the shipped bank as a host
// plays it (the room changing now and then), on a thread of its own, and every allocation and free made there while it renders is counted.

#include "AllocationCounter.h"

#include "plugin/Kaldro5AudioProcessor.h"
#include "plugin/ParameterIds.h"

#include "../tuning/ScalaFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int maxBlockSize = 512;
constexpr int numBlocks = 800;
constexpr int holdBlocks = 72;

struct ScriptedBlock
{
    juce::MidiBuffer midi;
    int numSamples = 0;
    float volumeDb = 0.0f;
    float reverbPercent = 0.0f;
    rooms::RoomKind room = rooms::RoomKind::classic;
};

struct Script
{
    std::vector<ScriptedBlock> blocks;
    int mostKeysDown = 0;
};

// A note starts in every block and is held for holdBlocks blocks, with a chord every few blocks, so far
// more keys are down than there are voices and voices are stolen all along. Some keys are struck again
// while sounding, the keys let go start release sounds, the pedals move (the strings ringing with what
// plays), blocks vary in length, and both parameters move on every block, the reverb mostly at half and
// now and then at zero (skipped) and full. The lowest key is held throughout (the lowest held note is
// never taken over), so its sample is streamed from disk and its string is always open.
Script makeScript()
{
    constexpr int blockSizes[] = { 512, 64, 333, 128, 512, 17, 256 };

    Script script;
    script.blocks.resize (numBlocks);
    std::array<int, 128> keysDown {};
    juce::Random random (5);

    const auto noteAt = [] (int block) { return 24 + (block * 7) % 80; };
    constexpr int heldThroughout = 21;

    for (int i = 0; i < numBlocks; ++i)
    {
        auto& block = script.blocks[(size_t) i];
        block.numSamples = blockSizes[i % (int) std::size (blockSizes)];
        block.volumeDb = -30.0f + (float) (i % 37);
        block.reverbPercent = i % 50 < 45 ? 50.0f : (i % 2 == 0 ? 0.0f : 100.0f);
        // The room changes now and then while notes ring: the old one rings out as the new one fills.
        block.room = rooms::allRooms[(size_t) ((i / 90) % (int) rooms::allRooms.size())];

        const auto press = [&] (int note)
        {
            block.midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) (40 + i % 80)),
                                 random.nextInt (block.numSamples));
            ++keysDown[(size_t) note];
        };

        const auto lift = [&] (int note)
        {
            block.midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
            keysDown[(size_t) note] = juce::jmax (0, keysDown[(size_t) note] - 1);
        };

        if (i == 0)
            press (heldThroughout);

        if (i >= holdBlocks)
            lift (noteAt (i - holdBlocks));

        press (noteAt (i));

        if (i % 16 == 0)
            for (int interval : { 4, 7, 12 })
                press (juce::jmin (108, noteAt (i) + interval));

        if (i % 16 == 8 && i >= 16)
            for (int interval : { 4, 7, 12 })
                lift (juce::jmin (108, noteAt (i - 8) + interval));

        if (i % 10 == 5)
            press (noteAt (i - 3));

        // The pedals: the sustain pedal down, then half up and down again (the strings ring and the
        // dampers move), the sostenuto pedal catching notes, the soft pedal.
        const auto pedal = [&] (int controller, int value)
        { block.midi.addEvent (juce::MidiMessage::controllerEvent (1, controller, value), block.numSamples / 2); };

        if (i % 100 == 60)
            pedal (64, 127);

        if (i % 100 == 70)
            pedal (64, 50);

        if (i % 100 == 75)
            pedal (64, 110);

        if (i % 100 == 90)
            pedal (64, 0);

        if (i % 50 == 20)
            pedal (66, 127);

        if (i % 50 == 40)
            pedal (66, 0);

        if (i % 30 == 10)
            pedal (67, i % 60 == 10 ? 127 : 0);

        int down = 0;
        for (auto count : keysDown)
            down += count > 0 ? 1 : 0;

        script.mostKeysDown = juce::jmax (script.mostKeysDown, down);
    }

    return script;
}

int countActiveVoices (Kaldro5AudioProcessor& processor)
{
    int active = 0;

    for (int i = 0; i < processor.engine.synth.getNumVoices(); ++i)
        active += processor.engine.synth.getVoice (i)->isVoiceActive() ? 1 : 0;

    return active;
}

bool isPlaying (Kaldro5AudioProcessor& processor, int key)
{
    for (int i = 0; i < processor.engine.synth.getNumVoices(); ++i)
        if (processor.engine.synth.getVoice (i)->getCurrentlyPlayingNote() == key)
            return true;

    return false;
}
} // namespace

TEST (ProcessBlock, NeitherAllocatesNorFreesOnceRunning)
{
    Kaldro5AudioProcessor processor;
    ASSERT_TRUE (processor.engine.loadBank (juce::File (KALDRO5_BANK_FILE))) << KALDRO5_BANK_FILE;
    processor.setPlayConfigDetails (0, 2, sampleRate, maxBlockSize);
    processor.prepareToPlay (sampleRate, maxBlockSize);

    auto* volume = processor.parameters.getParameter (ParameterIds::volumeDb);
    auto* reverb = processor.parameters.getParameter (ParameterIds::reverbMix);
    ASSERT_NE (volume, nullptr);
    ASSERT_NE (reverb, nullptr);

    auto script = makeScript();
    ASSERT_GT (script.mostKeysDown, SampleEngine::numVoices);

    juce::AudioBuffer<float> output (2, maxBlockSize);
    int mostActiveVoices = 0;
    float loudest = 0.0f;

    AllocationCounter::reset();
    std::atomic<size_t> blocksDone { 0 };

    // A host's audio thread: parameter changes arrive on it just before the block they apply to.
    std::thread audioThread (
        [&]
        {
            for (size_t i = 0; i < script.blocks.size(); ++i)
            {
                auto& block = script.blocks[i];
                juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, block.numSamples);

                // The window's choice of room, made between blocks as on the message thread: a room chosen
                // for the first time makes its delay lines there, never in the block.
                processor.setRoom (block.room);

                {
                    // The first block may settle whatever is lazily set up; every later one must not touch the heap.
                    std::optional<AllocationCounter::ScopedArming> arming;
                    if (i > 0)
                        arming.emplace();

                    volume->setValueNotifyingHost (volume->convertTo0to1 (block.volumeDb));
                    reverb->setValueNotifyingHost (reverb->convertTo0to1 (block.reverbPercent));
                    processor.processBlock (view, block.midi);
                }

                mostActiveVoices = juce::jmax (mostActiveVoices, countActiveVoices (processor));
                loudest = juce::jmax (loudest, view.getMagnitude (0, block.numSamples));

                // Between blocks, as the time a live host leaves between them: the streamer keeps up.
                SampleStreamer::getShared()->waitUntilIdle();
                ++blocksDone;
            }
        });

    // Meanwhile the window and restored states change the tuning, the touch and a calibration: the audio
    // thread takes each new table without touching the heap.
    const auto mapping = scalafixtures::mappingCases()[2];
    const std::vector<std::function<void()>> changes {
        [&] {
            processor.tuningControl.set ({ 442.0, tuning::Temperament::werckmeister3, 3, {}, {}, {}, {} });
        },
        [&] {
            processor.getTouch().setSettings ({ 20, 100, 0.5 });
        },
        [&] { processor.getTouch().startCalibrating(); },
        [&] {
            processor.tuningControl.set (
                { 440.0, tuning::Temperament::scala, 0, mapping.scl(), mapping.kbm(), {}, {} });
        },
        [&] { processor.getTouch().stopCalibrating(); },
        [&] { processor.tuningControl.set ({}); },
    };

    for (size_t k = 0; k < changes.size(); ++k)
    {
        while (blocksDone.load() < script.blocks.size() * (k + 1) / (changes.size() + 1))
            std::this_thread::yield();

        changes[k]();
    }

    audioThread.join();
    EXPECT_EQ (processor.tuningControl.getChangeCount(), 3) << "every tuning was put in force";

    // The held note played on from disk, well past its head, and no note ran out of streamed frames.
    EXPECT_TRUE (isPlaying (processor, 21));
    EXPECT_EQ (processor.engine.getNumStarvations(), 0);

    // The run really played: the bank sounded and every voice was taken.
    EXPECT_GT (loudest, 0.01f);
    EXPECT_EQ (mostActiveVoices, SampleEngine::numVoices);

    const auto counts = AllocationCounter::getCounts();
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
}
