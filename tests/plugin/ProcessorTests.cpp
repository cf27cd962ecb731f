/*
 * Drives the processor directly, without a host, and checks its parameters, gain, reverb, output
 * layouts and voice pool. The signal tests load one sine sound, set parameters and render block
 * after block, often against a reference built in the test from a bare synthesiser, the
 * framework's reverb or a second processor. Voices, glides and reverb tails carry over from block
 * to block, so both sides of a comparison must receive the same events in the same blocks.
 */
#include "TestAudio.h"

#include "plugin/Kaldro5AudioProcessor.h"
#include "plugin/ParameterIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;

// Takes the value in the parameter's own unit and converts it to the 0 to 1 scale hosts use: -6 dB
// on the -60 to 12 range becomes 54 / 72 = 0.75. The id must name an existing parameter, as the
// lookup result is used directly.
void setParameter (Kaldro5AudioProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

juce::MidiBuffer noteOn (int note, int offset = 0, float velocity = 1.0f)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, note, velocity), offset);
    return midi;
}

/** A processor without a bank file, given one sine sound over the whole keyboard, as the loader would. */
struct LoadedProcessor
{
    // Sets the channel layout and prepares the processor before the sound goes in. The sound and
    // the loaded flag change together under the engine's lock, the state a test then renders from.
    explicit LoadedProcessor (int numChannels = 2)
    {
        p.setPlayConfigDetails (0, numChannels, rate, blockSize);
        p.prepareToPlay (rate, blockSize);
        const juce::ScopedLock sl (p.engine.lock);
        p.engine.synth.addSound (testaudio::makePooledSineSound (0, 127, 69, 440.0));
        p.engine.loaded = true;
    }

    juce::AudioBuffer<float> render (juce::MidiBuffer midi, int numChannels = 2)
    {
        // The new buffer's samples are undefined, so what comes back rests on processBlock writing
        // every one of them. The MIDI is taken by value because processBlock wants a buffer it may
        // modify.
        juce::AudioBuffer<float> buffer (numChannels, blockSize);
        p.processBlock (buffer, midi);
        return buffer;
    }

    int activeVoices()
    {
        int n = 0;
        // A voice in its release still counts as active; it drops out only once its note has been
        // cleared.
        for (int i = 0; i < p.engine.synth.getNumVoices(); ++i)
            n += p.engine.synth.getVoice (i)->isVoiceActive() ? 1 : 0;
        return n;
    }

    Kaldro5AudioProcessor p;
};

/** The framework's reverb with the instrument's settings for the given wet level, gliding in from
    silence as the instrument's does when it starts.
*/
std::unique_ptr<juce::Reverb> makeReferenceReverb (float wetLevel)
{
    auto reverb = std::make_unique<juce::Reverb>();
    juce::Reverb::Parameters params;
    params.roomSize = 0.35f;
    params.damping = 0.55f;
    params.wetLevel = 0.0f;
    params.dryLevel = 0.5f; // doubled by the framework: unity
    params.width = 0.85f;
    params.freezeMode = 0.0f;
    reverb->setParameters (params);
    // Setting the sample rate makes the reverb's smoothed gains jump to their targets. The wet
    // target is still 0 at this point, so the reverb starts with no wet signal.
    reverb->setSampleRate (rate);
    // With the rate already set, this new target is approached by a ramp. Given before
    // setSampleRate, it would apply in full from the first sample and the reference would no
    // longer match the instrument's start.
    params.wetLevel = wetLevel;
    reverb->setParameters (params);
    return reverb;
}
} // namespace

TEST (Processor, ConstantAnswersAndParameterLayout)
{
    Kaldro5AudioProcessor p;

    EXPECT_EQ (p.getName(), "KALDRO5 Vessmor");
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (p.hasEditor());
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    // Only index 0 is a real program; the others check that an index out of range also gives an
    // empty name.
    for (auto index : { -1, 0, 1, 7 })
        EXPECT_TRUE (p.getProgramName (index).isEmpty());

    EXPECT_EQ (p.getTotalNumInputChannels(), 0);
    EXPECT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());

    const auto& params = p.getParameters();
    // Fatal, because the loop below reads both entries by index.
    ASSERT_EQ (params.size(), 2);

    struct Expected
    {
        const char* id;
        const char* name;
        float start, end, interval, def;
        const char* label;
    };
    const Expected expected[] = { { "volumeDb", "Volume", -60.0f, 12.0f, 0.1f, -6.0f, "dB" },
                                  { "reverbMix", "Reverb", 0.0f, 100.0f, 1.0f, 0.0f, "%" } };

    for (int i = 0; i < 2; ++i)
    {
        auto* param = dynamic_cast<juce::AudioParameterFloat*> (params[i]);
        ASSERT_NE (param, nullptr);
        const auto& e = expected[i];
        EXPECT_EQ (param->getParameterID(), e.id);
        EXPECT_EQ (param->getVersionHint(), 1);
        EXPECT_EQ (param->getName (100), e.name);
        EXPECT_EQ (param->getLabel(), e.label);
        EXPECT_EQ (param->range.start, e.start);
        EXPECT_EQ (param->range.end, e.end);
        EXPECT_EQ (param->range.interval, e.interval);
        EXPECT_EQ (param->range.skew, 1.0f);
        // The default is stored on the 0 to 1 scale, so it is converted back first: 0.75 becomes
        // -6 dB. The cast reaches the method through the base class, where it is public.
        EXPECT_FLOAT_EQ (
            param->convertFrom0to1 (static_cast<juce::AudioProcessorParameter*> (param)->getDefaultValue()), e.def);
        EXPECT_FLOAT_EQ (param->get(), e.def);
        EXPECT_TRUE (param->isAutomatable());
    }

    // A processor without a bank still comes up ready: 64 voices, no sounds, silent.
    EXPECT_FALSE (p.engine.loaded);
    EXPECT_EQ (p.engine.synth.getNumVoices(), 64);
    EXPECT_EQ (p.engine.synth.getNumSounds(), 0);
    EXPECT_EQ (p.engine.sampleRate, 44100.0);
}

TEST (Processor, GainFollowsVolume)
{
    struct Case
    {
        float db;
        float gain;
    };
    // The gains are 10^(dB / 20): -60 dB gives 10^-3 = 0.001 and 12 dB gives 10^0.6 = 3.981072.
    for (const auto& c : { Case { -6.0f, 0.501187f }, Case { -60.0f, 0.001f }, Case { 12.0f, 3.981072f } })
    {
        LoadedProcessor lp;
        // The volume is set after the processor was prepared, yet the comparison starts at sample
        // 0. The first block must therefore begin at its own gain and not glide there from the
        // default.
        setParameter (lp.p, ParameterIds::volumeDb, c.db);

        // Compare the processed block with a bare synthesiser's output for the same note.
        const auto processed = lp.render (noteOn (69));

        juce::Synthesiser dry;
        dry.addVoice (new juce::SamplerVoice());
        dry.addSound (testaudio::makeSineSound (0, 127, 69, 440.0));
        dry.setCurrentPlaybackSampleRate (rate);
        juce::AudioBuffer<float> drySignal (2, blockSize);
        // The synthesiser adds its voices to what the buffer holds, so the buffer has to start at
        // zero.
        drySignal.clear();
        auto midi = noteOn (69);
        dry.renderNextBlock (drySignal, midi, 0, blockSize);

        // Two silent signals would agree at any gain; this makes sure there is something to
        // compare.
        ASSERT_GT (testaudio::rms (drySignal), 0.01f);
        for (int i = 0; i < blockSize; i += 37)
            EXPECT_NEAR (processed.getSample (0, i), drySignal.getSample (0, i) * c.gain, 1e-5f)
                << c.db << " dB, sample " << i;
    }
}

// Stricter than a tolerance: while the volume stays put, the output must match a plain applyGain
// bit for bit, in the first block and in those after it. A smoother that keeps creeping towards
// its target, or a gain worked out in a slightly different way, would fail here.
TEST (Processor, SteadyVolumeScalesEachBlockByExactlyItsGain)
{
    LoadedProcessor lp;
    setParameter (lp.p, ParameterIds::volumeDb, -21.5f);

    juce::Synthesiser dry;
    dry.addVoice (new juce::SamplerVoice());
    dry.addSound (testaudio::makeSineSound (0, 127, 69, 440.0));
    dry.setCurrentPlaybackSampleRate (rate);

    for (int block = 0; block < 4; ++block)
    {
        // The note starts in block 0 and is never released, so the later blocks test a sustained
        // signal with no events. The bare synthesiser below gets the same sequence.
        const auto processed = lp.render (block == 0 ? noteOn (69) : juce::MidiBuffer());

        juce::AudioBuffer<float> expected (2, blockSize);
        expected.clear();
        auto midi = block == 0 ? noteOn (69) : juce::MidiBuffer();
        dry.renderNextBlock (expected, midi, 0, blockSize);
        expected.applyGain (juce::Decibels::decibelsToGain (-21.5f));

        // Comparing bytes also tells 0.0 from -0.0, which an ordinary float comparison would treat
        // as equal.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (
                std::memcmp (processed.getReadPointer (ch), expected.getReadPointer (ch), sizeof (float) * blockSize),
                0)
                << "block " << block << ", channel " << ch;
    }
}

TEST (Processor, VolumeChangesGlideInsteadOfJumping)
{
    // A held note at -60 dB, then automation straight to +12 dB, in blocks of several sizes.
    for (const int size : { 32, 512, 4096 })
    {
        LoadedProcessor lp;
        setParameter (lp.p, ParameterIds::volumeDb, -60.0f);

        std::vector<float> out;
        // Appends the left channel of each block to out, which makes one continuous signal across
        // block boundaries. Only the first block carries the events, so the note is started once
        // and held.
        const auto play = [&] (int numBlocks, juce::MidiBuffer midi)
        {
            for (int b = 0; b < numBlocks; ++b)
            {
                juce::AudioBuffer<float> buffer (2, size);
                juce::MidiBuffer events = b == 0 ? midi : juce::MidiBuffer();
                lp.p.processBlock (buffer, events);
                out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + size);
            }
        };

        // Rounds up to whole blocks: 0.1 s is 4410 samples, which takes 9 blocks of 512 (4608
        // samples) but 2 blocks of 4096 (8192 samples).
        const auto blocksFor = [size] (double seconds) { return (int) std::ceil (seconds * rate / size); };
        play (blocksFor (0.1), noteOn (69));
        // The index of the first sample rendered after the volume change.
        const auto stepAt = out.size();
        setParameter (lp.p, ParameterIds::volumeDb, 12.0f);
        play (blocksFor (0.2), {});

        // What the signal itself holds from one sample to the next once the gain has settled.
        const auto largestStep = [&] (size_t from, size_t to)
        {
            float largest = 0.0f;
            // Starts at 1 at the earliest, because each step looks back one sample.
            for (auto i = juce::jmax ((size_t) 1, from); i < to; ++i)
                largest = juce::jmax (largest, std::abs (out[i] - out[i - 1]));
            return largest;
        };

        // Allows 50 ms, 2205 samples, plus one whole block for the glide. With blocks of 4096 that
        // is 6301 samples after the change, which still leaves nearly 6000 of the 12288 rendered
        // to measure.
        const auto settledFrom = stepAt + (size_t) (0.05 * rate) + (size_t) size;
        const auto signalStep = largestStep (settledFrom, out.size());
        // Shows that the note is still sounding; the two checks below mean nothing if the settled
        // signal is silent.
        ASSERT_GT (signalStep, 0.05f) << size;

        // The glide adds its own slope to the signal's; a jump at the block boundary would add the
        // whole difference between the two gains (about 2 here, against 0.1 of the signal's own).
        EXPECT_LE (largestStep (stepAt - 1, settledFrom), signalStep * 1.1f) << "block size " << size;

        // For the same steady tone the largest step grows in proportion to the gain, so the ratio
        // of the steps gives the ratio of the gains: 3.981 / 0.001 = 3981, or 72 dB. The first 50
        // samples are skipped to leave out the start of the note.
        EXPECT_NEAR (juce::Decibels::gainToDecibels (signalStep / largestStep (50, stepAt)), 72.0f, 0.5f)
            << "the glide ends at +12 dB, 72 dB above where it began (block size " << size << ")";
    }
}

TEST (Processor, ReverbRunsAsConfiguredWithTheDrySignalAtUnity)
{
    struct Case
    {
        float percent;
        float wet;
    };
    // The wet level is 0.35 times the percentage as a fraction: 1 % gives 0.0035 and 100 % gives
    // 0.35.
    for (const auto& c : { Case { 1.0f, 0.0035f }, Case { 100.0f, 0.35f } })
    {
        SCOPED_TRACE (std::to_string (c.percent) + " %");
        // Both processors keep the default volume, and dryOnly also keeps its reverb at 0. Its
        // output is therefore the signal that the reference reverb has to be fed.
        LoadedProcessor on, dryOnly;
        setParameter (on.p, ParameterIds::reverbMix, c.percent);

        const auto reference = makeReferenceReverb (c.wet);

        // Past the reverb's delays, so that its tail is part of what is compared.
        float wetPart = 0.0f;
        // The blocks must run in order without gaps, since the reverb under test and the reference
        // both carry their delay lines along. Eight blocks make 4096 samples.
        for (int block = 0; block < 8; ++block)
        {
            const auto midi = block == 0 ? noteOn (69) : juce::MidiBuffer();
            const auto wet = on.render (midi);
            const auto dry = dryOnly.render (midi);
            auto expected = dry;
            reference->processStereo (expected.getWritePointer (0), expected.getWritePointer (1), blockSize);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                {
                    ASSERT_NEAR (wet.getSample (ch, i), expected.getSample (ch, i), 1e-6f) << "block " << block;
                    wetPart = std::max (wetPart, std::abs (wet.getSample (ch, i) - dry.getSample (ch, i)));
                }
        }
        // At 1 % the reverb adds very little. This proves it added more than the 1e-6 tolerance
        // above, so the match cannot come from a reverb that never ran.
        EXPECT_GT (wetPart, 1e-5f);
    }
}

TEST (Processor, ReverbBelowItsThresholdFadesOutThenStopsAndStartsAgainFromSilence)
{
    LoadedProcessor lp;
    setParameter (lp.p, ParameterIds::reverbMix, 100.0f);
    lp.render (noteOn (69));
    for (int block = 0; block < 8; ++block) // long enough for the reverb's delay lines to fill
        lp.render ({});

    // Silence the source: below the threshold the tail fades out within 20 ms (two blocks here)...
    lp.p.releaseResources();
    setParameter (lp.p, ParameterIds::reverbMix, 0.0f);
    const auto fading = lp.render ({});
    EXPECT_GT (fading.getMagnitude (0, 16), 1e-4f);
    // Compares the last 16 samples of the block with its first 16: the tail has to fall within the
    // block and not just stop at its end.
    EXPECT_LT (fading.getMagnitude (blockSize - 16, 16), fading.getMagnitude (0, 16));
    // 20 ms is 882 samples, so the fade ends inside this second block and the third must be
    // exactly zero.
    lp.render ({});
    EXPECT_EQ (lp.render ({}).getMagnitude (0, blockSize), 0.0f);

    // ...and raised again, the reverb starts from silence: nothing of the old tail comes back.
    setParameter (lp.p, ParameterIds::reverbMix, 100.0f);
    // No voice is sounding, so any sample other than zero could only come from old contents of the
    // delay lines. Eight blocks give such a remainder time to emerge.
    for (int block = 0; block < 8; ++block)
        EXPECT_EQ (lp.render ({}).getMagnitude (0, blockSize), 0.0f) << "block " << block;
}

TEST (Processor, MonoAndStereoOutputs)
{
    for (int channels : { 1, 2 })
    {
        LoadedProcessor lp (channels);
        setParameter (lp.p, ParameterIds::reverbMix, 50.0f);

        auto out = lp.render (noteOn (69), channels);
        EXPECT_TRUE (testaudio::allFinite (out));
        EXPECT_GT (testaudio::rms (out), 0.01f) << channels;

        // The reverb's mono path is its own: run the same input through processMono to compare, past the
        // reverb's delays.
        if (channels == 1)
        {
            LoadedProcessor dryProcessor (1);
            // 50 % of the full wet level of 0.35, which is 0.175.
            const auto reference = makeReferenceReverb (0.5f * 0.35f);
            for (int block = 0; block < 8; ++block)
            {
                const auto midi = block == 0 ? noteOn (69) : juce::MidiBuffer();
                // Block 0 was already rendered before the branch. Rendering it again would put
                // this processor one block ahead of the reference.
                if (block > 0)
                    out = lp.render (midi, 1);
                auto expected = dryProcessor.render (midi, 1);
                reference->processMono (expected.getWritePointer (0), blockSize);
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_NEAR (out.getSample (0, i), expected.getSample (0, i), 1e-6f) << "block " << block;
            }
        }
    }
}

TEST (Processor, AcceptsOnlyMonoOrStereoOutput)
{
    Kaldro5AudioProcessor p;

    const std::pair<juce::AudioChannelSet, bool> cases[] = {
        { juce::AudioChannelSet::mono(), true },           { juce::AudioChannelSet::stereo(), true },
        { juce::AudioChannelSet::create5point1(), false }, { juce::AudioChannelSet::quadraphonic(), false },
        { juce::AudioChannelSet::disabled(), false },
    };

    for (const auto& [set, accepted] : cases)
    {
        // The layout has one output bus and no input, like the processor itself. With other bus
        // counts it would be refused for the count, whatever the channel set.
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (set);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), accepted) << set.getDescription();
    }
}

TEST (Processor, NonPositiveRateFallsBackTo44100EvenWithTheReverbRunning)
{
    for (double badRate : { 0.0, -48000.0 })
    {
        LoadedProcessor lp;
        // Prepares a processor that is already loaded a second time, now with an unusable rate.
        lp.p.prepareToPlay (badRate, blockSize);
        EXPECT_EQ (lp.p.engine.sampleRate, 44100.0);
        EXPECT_EQ (lp.p.engine.synth.getSampleRate(), 44100.0);

        // The reverb must also run at 44.1 kHz: its output matches one prepared at that rate.
        setParameter (lp.p, ParameterIds::reverbMix, 100.0f);
        juce::AudioBuffer<float> out;
        // Only the last of the 20 blocks is kept. By then 10240 samples have passed and the delays
        // have fed back several times, so a reverb tuned for another rate would have moved clearly
        // away from the reference.
        for (int block = 0; block < 20; ++block)
            out = lp.render (block == 0 ? noteOn (69) : juce::MidiBuffer {});
        EXPECT_TRUE (testaudio::allFinite (out));

        LoadedProcessor reference;
        setParameter (reference.p, ParameterIds::reverbMix, 100.0f);
        juce::AudioBuffer<float> expected;
        for (int block = 0; block < 20; ++block)
            expected = reference.render (block == 0 ? noteOn (69) : juce::MidiBuffer {});

        for (int i = 0; i < blockSize; i += 11)
            EXPECT_NEAR (out.getSample (0, i), expected.getSample (0, i), 1e-6f);
    }
}

TEST (Processor, WithoutABankEveryBlockIsSilent)
{
    Kaldro5AudioProcessor p;
    p.prepareToPlay (rate, blockSize);
    // Full reverb and the highest volume make any stray signal as loud as possible.
    setParameter (p, ParameterIds::reverbMix, 100.0f);
    setParameter (p, ParameterIds::volumeDb, 12.0f);

    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (0, i, 1.0f); // whatever the host left in the buffer is cleared

    juce::MidiBuffer midi;
    // Plays every MIDI note once. The note number is also the sample offset, so the events fall at
    // samples 0 to 127, inside the block.
    for (int note = 0; note < 128; ++note)
        midi.addEvent (juce::MidiMessage::noteOn (1, note, 1.0f), note);

    p.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, blockSize), 0.0f);
}

TEST (Processor, ReleaseResourcesCutsSoundingNotesWithoutTail)
{
    LoadedProcessor lp;
    juce::MidiBuffer chord;
    for (int note : { 60, 64, 67 })
        chord.addEvent (juce::MidiMessage::noteOn (1, note, 1.0f), 0);

    EXPECT_GT (testaudio::rms (lp.render (chord)), 0.01f);
    // One voice for each note of the chord.
    EXPECT_EQ (lp.activeVoices(), 3);

    // No note-off is sent, so the voices can only end through this call, and they must end at once
    // and not go into their release.
    lp.p.releaseResources();
    EXPECT_EQ (lp.activeVoices(), 0);
    EXPECT_EQ (lp.render ({}).getMagnitude (0, blockSize), 0.0f);
}

TEST (SampleEngine, VoicePoolStaysAt64)
{
    LoadedProcessor lp;
    auto& engine = lp.p.engine;

    // Rebuilding has to replace the voices. If it appended them, three rounds would add 192 to the
    // pool.
    for (int round = 0; round < 3; ++round)
        engine.rebuildVoices();
    EXPECT_EQ (engine.synth.getNumVoices(), 64);

    juce::MidiBuffer notes;
    // Notes 20 to 83 are 64 different keys, so each needs a voice of its own and none restarts
    // another.
    for (int i = 0; i < 64; ++i)
        notes.addEvent (juce::MidiMessage::noteOn (1, 20 + i, 1.0f), i);
    lp.render (notes);
    EXPECT_EQ (lp.activeVoices(), 64);

    // The 65th note takes over a voice instead of adding one.
    lp.render (noteOn (100));
    EXPECT_EQ (engine.synth.getNumVoices(), 64);
    EXPECT_EQ (lp.activeVoices(), 64);

    // Counting voices cannot tell a stolen voice from a dropped note. Note 100 lies outside 20 to
    // 83, so finding it in a voice proves that it was started.
    bool newNotePlays = false;
    for (int i = 0; i < engine.synth.getNumVoices(); ++i)
        newNotePlays |= engine.synth.getVoice (i)->getCurrentlyPlayingNote() == 100;
    EXPECT_TRUE (newNotePlays);
}
