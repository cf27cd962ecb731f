// When streamed frames do not come: a note starved while another fades out beside it in the same voice
// lets that one finish its fade, and an offline render waits for a stalled disk only so long per block.

#include "LongSampleBank.h"
#include "TestAudio.h"

#include "voices/OfflineWait.h"
#include "voices/PooledSamplerVoice.h"
#include "voices/SampleEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 256;

// Longer than a block's offline wait; the streamer sleeps it out before the engine can close.
constexpr auto stallFor = std::chrono::milliseconds ((int) (OfflineWait::secondsPerBlock * 1000.0) + 500);

// Key 60 plays a long tone, key 72 a long silence (so that what the output holds is the tone alone).
juce::File writeToneAndSilence (const juce::File& folder)
{
    juce::AudioBuffer<float> tone (1, (int) (3.0 * rate)), silence (1, (int) (3.0 * rate));
    silence.clear();
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / rate)));

    EXPECT_TRUE (testaudio::writeAudioFile (folder.getChildFile ("tone.wav"), tone, rate));
    EXPECT_TRUE (testaudio::writeAudioFile (folder.getChildFile ("silence.wav"), silence, rate));
    const auto bankFile = folder.getChildFile ("bank.sfz");
    bankFile.replaceWithText ("<region> sample=tone.wav lokey=60 hikey=60 pitch_keycenter=60\n"
                              "<region> sample=silence.wav lokey=72 hikey=72 pitch_keycenter=72\n");
    return bankFile;
}

// One voice rendering offline with heads of a few milliseconds: the tone from the start, then at 0.3 s
// the silence takes the voice over, the tone fading out beside it. With stall, the streamer stops
// delivering just before the silence starts, so the silence runs out of frames within the tone's fade.
juce::AudioBuffer<float> playHandOver (const juce::File& bankFile, bool stall, int& starvations, double& renderSeconds)
{
    SampleStreamer streamer;
    SampleEngine engine (streamer, 1);
    engine.headSeconds = 0.003;
    engine.openStrings = false;
    EXPECT_TRUE (engine.loadBank (bankFile));
    engine.setRendersOffline (true);
    engine.sampleRate = rate;
    engine.synth.setCurrentPlaybackSampleRate (rate);

    const auto total = (int) (0.4 * rate), handOverAt = (int) (0.3 * rate);
    juce::AudioBuffer<float> out (2, total);
    out.clear();

    const auto start = std::chrono::steady_clock::now();

    for (int pos = 0; pos < total; pos += blockSize)
    {
        juce::MidiBuffer midi;
        if (pos == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);

        if (pos <= handOverAt && handOverAt < pos + blockSize)
        {
            if (stall)
                streamer.setChunkDelay (stallFor);
            midi.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 127), handOverAt - pos);
        }

        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, pos, juce::jmin (blockSize, total - pos));
        engine.synth.renderNextBlock (view, midi, 0, view.getNumSamples());
    }

    renderSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    starvations = engine.getNumStarvations();
    streamer.setChunkDelay (std::chrono::microseconds (0));
    return out;
}
} // namespace

TEST (Starvation, ANoteFadingBesideAStarvedOneFadesOutWholeAndTheExportWaitsOnlySoLongPerBlock)
{
    testaudio::ScratchFolder scratch;
    const auto bankFile = writeToneAndSilence (scratch.get());

    int served = 0, starved = 0;
    double unused = 0.0, waited = 0.0;
    const auto reference = playHandOver (bankFile, false, served, unused);
    const auto stalled = playHandOver (bankFile, true, starved, waited);

    EXPECT_EQ (served, 0);
    EXPECT_EQ (starved, 1) << "the silence ran out of frames";

    // The tone's fade is the same sample for sample: the silence's starvation did not cut it short.
    ASSERT_GT (reference.getMagnitude (0, (int) (0.3 * rate), 100), 0.1f);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (stalled.getReadPointer (ch), reference.getReadPointer (ch),
                                sizeof (float) * (size_t) stalled.getNumSamples()),
                   0)
            << "channel " << ch << ", first difference at sample " << testaudio::firstDifference (stalled, reference);

    // The streamer stalled for longer than a block's wait; the render waited for it that long, then went
    // on without the frames (a voice alone would have waited ten seconds).
    EXPECT_GE (waited, OfflineWait::secondsPerBlock * 0.9);
    EXPECT_LT (waited, OfflineWait::secondsPerBlock + 1.5);
}
