/*
 * Gives the fuzz targets one way to fail, by aborting the process, and builds on it a playback
 * check that tests each rendered sample.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>

namespace fuzzing
{
void require (bool condition, const char* what)
{
    if (condition)
        return;

    std::fprintf (stderr, "fuzz: expectation failed: %s\n", what);
    // Aborting skips static destructors, so the scratch folder stays on disk after a failure.
    std::abort();
}

const juce::File& scratchFolder()
{
    struct Folder
    {
        Folder() { folder.createDirectory(); }
        ~Folder() { folder.deleteRecursively(); }

        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("kaldro5-fuzz", "", false);
    };

    static const Folder folder;
    return folder.folder;
}

void playAndCheck (SampleEngine& engine, std::initializer_list<int> keys)
{
    // Floating-point samples may hold up to +24 dB (see source/samples/SampleDecoding.cpp).
    constexpr float loudestSample = 16.0f;

    engine.synth.setCurrentPlaybackSampleRate (44100.0);
    juce::AudioBuffer<float> out (2, 512);
    juce::MidiBuffer midi;

    for (const auto key : keys)
        midi.addEvent (juce::MidiMessage::noteOn (1, key, 1.0f), 0);

    for (int block = 0; block < 4; ++block)
    {
        out.clear();
        engine.synth.renderNextBlock (out, midi, 0, out.getNumSamples());
        // The notes are struck in the first block only; left in the buffer, they would strike
        // again in each later one.
        midi.clear();

        // NaN fails this too, as comparing it with <= gives false.
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                require (std::abs (out.getSample (ch, i)) <= SampleEngine::numVoices * loudestSample,
                         "the output is finite and bounded");
    }

    // Channel 0 means all channels; false stops the voices without a tail-off.
    engine.synth.allNotesOff (0, false);
}
} // namespace fuzzing
