// A host's two threads at once: the audio thread plays notes and automates both parameters in every
// block, while the host's own thread (the one that loaded the module, as a host's UI thread does) saves
// and restores the project state. Run under ThreadSanitizer by scripts/sanitize.sh thread.

#include "BuiltModule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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

    std::thread audio ([&]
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
    EXPECT_LE (loudest.load(), 24.0f * 4.0f * 2.0f);

    // What the host finally saves is still a state the instrument restores.
    const auto last = instrument->getState();
    ASSERT_TRUE (last.has_value());
    EXPECT_TRUE (instrument->setState (*last));
}
