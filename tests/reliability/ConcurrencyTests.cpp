// A host's two threads at once: the audio thread plays notes and automates both parameters in every
// block, while the host's own thread (the one that loaded the module, as a host's UI thread does) saves
// and restores the project state. And hosts that create instances on several threads at once, all
// sharing the process's decoded samples. Run under ThreadSanitizer by scripts/sanitize.sh thread.

#include "BuiltModule.h"
#include "ThreadsAtOnce.h"

#include "voices/PooledSamplerSound.h"
#include "voices/SampleEngine.h"
#include "samples/SamplePool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
constexpr int filesPerBank = 6;

/** A bank of short tones of its own, one region per file. */
juce::File writeBank (const testaudio::ScratchFolder& scratch, const juce::String& name, double baseFrequency)
{
    juce::String text;

    for (int i = 0; i < filesPerBank; ++i)
    {
        const auto sample = name + "/tone" + juce::String (i) + ".wav";
        EXPECT_TRUE (testaudio::writeAudioFile (
            scratch.file (sample), testaudio::makeSine (2, 22050, 44100.0, baseFrequency * (i + 1)), 44100.0));
        text << "<region> sample=tone" << i << ".wav lokey=" << i * 20 << " hikey=" << i * 20 + 19
             << " pitch_keycenter=" << i * 20 + 10 << "\n";
    }

    return scratch.write (name + "/KALDRO5.sfz", text);
}

bool plays (SampleEngine& engine)
{
    const juce::ScopedLock sl (engine.lock);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 50, 1.0f), 0);
    juce::AudioBuffer<float> out (2, 512);
    out.clear();
    engine.synth.renderNextBlock (out, midi, 0, out.getNumSamples());
    return out.getMagnitude (0, out.getNumSamples()) > 0.1f;
}
} // namespace

TEST (Concurrency, StateSavedAndRestoredWhileAutomationPlays)
{
    reliability::SmallBankBundle bundle;
    auto module = moduletests::loadModule (bundle.get());
    auto instrument = reliability::createInstrument (module, 44100.0, 256);
    ASSERT_NE (instrument, nullptr);
    const auto ids = reliability::findParameters (*instrument);

    const auto saved = instrument->getState();
    ASSERT_TRUE (saved.has_value());

    constexpr int numBlocks = 3000;
    std::atomic<bool> audioDone { false };
    std::atomic<int> blocksFailed { 0 };
    std::atomic<float> loudest { 0.0f };

    std::thread audio (
        [&]
        {
            using kaldro5::hosting::MidiEvent;
            juce::AudioBuffer<float> block (2, 256);

            for (int i = 0; i < numBlocks; ++i)
            {
                std::vector<MidiEvent> notes;
                if (i % 8 == 0)
                    notes.push_back (MidiEvent::noteOn (0, i % 16, 36 + i % 60, 1.0f));
                if (i % 8 == 4)
                    notes.push_back (MidiEvent::noteOff (100, (i - 4) % 16, 36 + (i - 4) % 60));

                // Both parameters move in every block, sweeping their whole range.
                const auto phase = (double) (i % 100) / 99.0;
                block.clear();
                if (! instrument->processAudioOnly (block.getArrayOfWritePointers(), 2, 256, notes,
                                                    { { ids.volume, phase, 0 }, { ids.reverb, 1.0 - phase, 128 } }))
                    ++blocksFailed;

                loudest = std::max (loudest.load(), reliability::peakOf (block));
            }

            audioDone = true;
        });

    int roundTrips = 0;
    while (! audioDone || roundTrips < 50)
    {
        const auto state = instrument->getState();
        EXPECT_TRUE (state.has_value());
        EXPECT_TRUE (instrument->setState (roundTrips % 2 == 0 ? *saved : *state)) << instrument->getLastError();
        ++roundTrips;
    }

    audio.join();
    EXPECT_EQ (blocksFailed, 0);

    // Short notes of a few full-scale voices at no more than +12 dB, with the reverb at most doubling them.
    EXPECT_LE (loudest.load(), 64.0f * 4.0f * 2.0f);

    // What the host finally saves is still a state the instrument restores.
    const auto last = instrument->getState();
    ASSERT_TRUE (last.has_value());
    EXPECT_TRUE (instrument->setState (*last));
}

TEST (Concurrency, InstancesCreatedAtOnceOnSeveralThreadsDecodeEachFileOnce)
{
    testaudio::ScratchFolder scratch;
    const juce::File banks[] = { writeBank (scratch, "low", 110.0), writeBank (scratch, "high", 440.0) };

    auto& pool = SamplePool::getShared();
    const auto decodesBefore = pool.getNumDecodes();
    const auto heldBefore = pool.getNumHeldSamples();

    // Four instances, two of each bank, created at the same moment, each decoding on several threads.
    constexpr int numThreads = 4;
    std::vector<std::unique_ptr<SampleEngine>> firsts (numThreads);

    testsupport::onThreadsAtOnce (numThreads,
                                  [&] (int i)
                                  {
                                      firsts[(size_t) i] = std::make_unique<SampleEngine>();
                                      firsts[(size_t) i]->loadBank (banks[i % 2]);
                                  });

    EXPECT_EQ (pool.getNumDecodes() - decodesBefore, 2 * filesPerBank) << "each file decoded once, by one of them";
    EXPECT_EQ (pool.getNumHeldSamples() - heldBefore, 2 * filesPerBank);

    for (int i = 0; i < numThreads; ++i)
    {
        auto& engine = *firsts[(size_t) i];
        ASSERT_EQ (engine.synth.getNumSounds(), filesPerBank);
        EXPECT_TRUE (plays (engine));

        // Instances of one bank play the very same audio.
        for (int s = 0; s < filesPerBank; ++s)
            EXPECT_EQ (&dynamic_cast<PooledSamplerSound&> (*engine.synth.getSound (s)).getAudio(),
                       &dynamic_cast<PooledSamplerSound&> (*firsts[(size_t) (i % 2)]->synth.getSound (s)).getAudio());
    }

    // Instances of both banks coming and going on every thread, each playing.
    const auto comeAndGo = [&] (int rounds)
    {
        testsupport::onThreadsAtOnce (numThreads,
                                      [&] (int i)
                                      {
                                          for (int round = 0; round < rounds; ++round)
                                          {
                                              SampleEngine engine;
                                              EXPECT_TRUE (engine.loadBank (banks[(i + round) % 2]));
                                              EXPECT_TRUE (plays (engine));
                                          }
                                      });
    };

    // While the first ones live, none of the others decodes anything.
    comeAndGo (10);

    EXPECT_EQ (pool.getNumDecodes() - decodesBefore, 2 * filesPerBank);

    // When the last instances go, so does the audio; a bank created afterwards decodes again, on
    // several threads at once.
    firsts.clear();
    EXPECT_EQ (pool.getNumHeldSamples(), heldBefore);

    comeAndGo (5);

    EXPECT_GT (pool.getNumDecodes() - decodesBefore, 2 * filesPerBank);
    EXPECT_EQ (pool.getNumHeldSamples(), heldBefore);
}
