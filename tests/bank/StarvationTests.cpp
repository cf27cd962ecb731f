// When streamed frames do not come: a note starved while another fades out beside it in the same voice
// lets that one finish its fade, and an offline render waits for a stalled disk only so long per block.

#include "LongSampleBank.h"
#include "TestAudio.h"

#include "voices/OfflineWait.h"
#include "voices/PooledSamplerVoice.h"
#include "voices/SampleEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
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

namespace
{
// Key 60 plays loud noise at its root; key 65 a quiet tone five semitones up (so that the kernel reads
// between frames, a dozen and more frames either side). The tone's file is gone once its head is
// decoded, so the streamer never publishes a frame of it past the head: the note starves.
juce::AudioBuffer<float> playStarvingTone (const juce::File& folder, bool noiseInTheRing, int& starvations)
{
    juce::AudioBuffer<float> noise (1, (int) (3.0 * rate)), tone (1, (int) (3.0 * rate));
    juce::Random random (11);
    for (int i = 0; i < noise.getNumSamples(); ++i)
    {
        noise.setSample (0, i, random.nextFloat() * 1.8f - 0.9f);
        tone.setSample (0, i, (float) (0.1 * std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / rate)));
    }

    EXPECT_TRUE (testaudio::writeAudioFile (folder.getChildFile ("noise.wav"), noise, rate, 32));
    EXPECT_TRUE (testaudio::writeAudioFile (folder.getChildFile ("tone.wav"), tone, rate, 32));
    const auto bankFile = folder.getChildFile ("bank.sfz");
    bankFile.replaceWithText ("<region> sample=noise.wav lokey=60 hikey=60 pitch_keycenter=60\n"
                              "<region> sample=tone.wav lokey=65 hikey=65 pitch_keycenter=60\n");

    SampleStreamer streamer;
    SampleEngine engine (streamer, 1);
    engine.headSeconds = 0.05;
    engine.openStrings = false;
    EXPECT_TRUE (engine.loadBank (bankFile));
    EXPECT_TRUE (folder.getChildFile ("tone.wav").deleteFile());
    engine.sampleRate = rate;
    engine.synth.setCurrentPlaybackSampleRate (rate);

    const auto renderFor = [&] (double seconds, int key, juce::AudioBuffer<float>& out)
    {
        for (int pos = 0; pos < out.getNumSamples() && pos < (int) (seconds * rate); pos += blockSize)
        {
            juce::MidiBuffer midi;
            if (pos == 0 && key > 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 127), 0);
            if (pos == 0 && key < 0)
                midi.addEvent (juce::MidiMessage::noteOff (1, -key), 0);

            juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, pos,
                                           juce::jmin (blockSize, out.getNumSamples() - pos));
            engine.synth.renderNextBlock (view, midi, 0, view.getNumSamples());
        }
    };

    // The noise first, offline so that it streams whole: over a second it passes through every frame of
    // the ring, which goes on holding it.
    if (noiseInTheRing)
    {
        engine.setRendersOffline (true);
        juce::AudioBuffer<float> noiseOut (2, (int) (1.5 * rate));
        noiseOut.clear();
        renderFor (1.0, 60, noiseOut);
        juce::AudioBuffer<float> releaseOut (2, (int) (0.5 * rate));
        releaseOut.clear();
        renderFor (0.5, -60, releaseOut);
        EXPECT_EQ (releaseOut.getMagnitude (releaseOut.getNumSamples() - blockSize, blockSize), 0.0f);
        streamer.waitUntilIdle();
        engine.setRendersOffline (false);
    }

    juce::AudioBuffer<float> out (2, (int) (0.2 * rate));
    out.clear();
    renderFor (0.2, 65, out);
    starvations = engine.getNumStarvations();
    return out;
}
} // namespace

TEST (Starvation, AStarvedNoteFadesOutOverPublishedFramesOnlyWhateverTheRingHoldsBeyondThem)
{
    testaudio::ScratchFolder first, second;
    int clean = 0, marked = 0;
    const auto fresh = playStarvingTone (first.get(), false, clean);
    const auto afterNoise = playStarvingTone (second.get(), true, marked);

    EXPECT_EQ (clean, 1);
    EXPECT_EQ (marked, 1);

    // The tone sounded through its head and faded out; after a fresh ring or one full of noise, the same
    // sample for sample: the fade read none of the ring's frames past those published.
    ASSERT_GT (fresh.getMagnitude (0, fresh.getNumSamples()), 0.02f);
    EXPECT_EQ (fresh.getMagnitude (fresh.getNumSamples() / 2, fresh.getNumSamples() / 2), 0.0f);
    float worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < fresh.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (afterNoise.getSample (ch, i) - fresh.getSample (ch, i)));

    EXPECT_EQ (testaudio::firstDifference (afterNoise, fresh), -1)
        << "the noise came through at "
        << juce::Decibels::gainToDecibels (worst / fresh.getMagnitude (0, fresh.getNumSamples()), -300.0f)
        << " dB against the tone";
}
