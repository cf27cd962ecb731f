// The engine plays its own sampler sound and voice, so that many instances can share one copy of each
// sample at the file's own precision. A note at its root, where the output's rate is the sample's, sounds
// as the framework's SamplerSound/SamplerVoice sound, bit for bit; at any pitch its voice starts, releases
// and ends when the framework's does (only how it reads between frames differs). Two things it does
// better are tested on their own: a voice whose release has ended is free at once, and a note that takes
// over a sounding voice fades the old one out. The reference here is the framework's voice freed the same
// way, and the walk never takes over a sounding voice.

#include "TestAudio.h"

#include "voices/PooledSamplerVoice.h"
#include "voices/RealtimeSynthesiser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace
{
constexpr double attackSeconds = 0.02;
constexpr double releaseSeconds = 0.18;

struct SourceCase
{
    const char* extension;
    int bitsPerSample;
    int numChannels;
    double sampleRate;
    bool heldAsIntegers;
};

// Integer sources of 16 bits or fewer are held as integers, everything else as floats; each is read back
// through the framework's own readers.
const SourceCase sourceCases[] = {
    { ".wav", 16, 1, 44100.0, true },  { ".wav", 16, 2, 48000.0, true },  { ".wav", 8, 2, 22050.0, true },
    { ".aiff", 16, 2, 44100.0, true }, { ".flac", 16, 1, 48000.0, true }, { ".flac", 16, 2, 44100.0, true },
    { ".wav", 24, 1, 44100.0, false }, { ".wav", 24, 2, 96000.0, false }, { ".flac", 24, 2, 44100.0, false },
    { ".wav", 32, 1, 48000.0, false }, { ".wav", 32, 2, 44100.0, false }, { ".ogg", 16, 2, 44100.0, false },
};

std::string describe (const SourceCase& source)
{
    return std::to_string (source.bitsPerSample) + "-bit " + std::to_string (source.numChannels) + "-channel "
        + source.extension + " at " + std::to_string ((int) source.sampleRate) + " Hz";
}

/** A file of the given kind holding a chord of sines with some noise, so that neighbouring frames differ
    in every bit the interpolation uses.
*/
juce::File writeSource (const testaudio::ScratchFolder& scratch, const SourceCase& source, int numFrames)
{
    juce::AudioBuffer<float> audio (source.numChannels, numFrames);
    juce::Random random (numFrames);

    for (int ch = 0; ch < source.numChannels; ++ch)
        for (int i = 0; i < numFrames; ++i)
            audio.setSample (ch, i,
                             (float) (0.4 * std::sin (i * 0.031 * (ch + 1)) + 0.3 * std::sin (i * 0.0071))
                                 + 0.2f * (random.nextFloat() - 0.5f));

    const auto file = scratch.file ("source" + juce::String (source.extension));
    EXPECT_TRUE (testaudio::writeAudioFile (file, audio, source.sampleRate, source.bitsPerSample)) << describe (source);
    return file;
}

struct SoundPair
{
    juce::SynthesiserSound::Ptr framework, pooled;
    std::shared_ptr<const DecodedSample> audio;
};

SoundPair makeSounds (const juce::File& file, int lowKey, int highKey, int rootKey, double maxLengthSeconds)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    juce::BigInteger notes;
    notes.setRange (lowKey, highKey - lowKey + 1, true);

    SoundPair pair;
    const std::unique_ptr<juce::AudioFormatReader> frameworkReader (formats.createReaderFor (file));
    const std::unique_ptr<juce::AudioFormatReader> poolReader (formats.createReaderFor (file));

    if (frameworkReader == nullptr || poolReader == nullptr)
        return pair;

    pair.framework =
        new juce::SamplerSound ("f", *frameworkReader, notes, rootKey, attackSeconds, releaseSeconds, maxLengthSeconds);
    pair.audio = DecodedSample::decode (*poolReader);
    pair.pooled =
        new PooledSamplerSound ("p", pair.audio, notes, rootKey, attackSeconds, releaseSeconds, maxLengthSeconds);
    return pair;
}

/** The framework's voice, freed once its release has ended: its envelope, which the framework keeps to
    itself, is followed by a copy that sees the same calls.
*/
class FreedSamplerVoice final : public juce::SamplerVoice
{
public:
    explicit FreedSamplerVoice (double sourceRate)
    {
        envelope.setSampleRate (sourceRate);
        envelope.setParameters ({ (float) attackSeconds, 0.1f, 1.0f, (float) releaseSeconds });
    }

    void startNote (int note, float velocity, juce::SynthesiserSound* sound, int pitchWheel) override
    {
        juce::SamplerVoice::startNote (note, velocity, sound, pitchWheel);
        envelope.noteOn();
    }

    void stopNote (float velocity, bool allowTailOff) override
    {
        juce::SamplerVoice::stopNote (velocity, allowTailOff);
        allowTailOff ? envelope.noteOff() : envelope.reset();
    }

    void renderNextBlock (juce::AudioBuffer<float>& out, int startSample, int numSamples) override
    {
        if (! isVoiceActive())
            return;

        juce::SamplerVoice::renderNextBlock (out, startSample, numSamples);

        for (int i = 0; i < numSamples && envelope.isActive(); ++i)
            envelope.getNextSample();

        if (! envelope.isActive())
            clearCurrentNote();
    }

    using juce::SamplerVoice::renderNextBlock;

private:
    juce::ADSR envelope;
};

float heldValue (const DecodedSample& audio, int channel, int frame)
{
    return audio.holdsIntegers() ? DecodedSample::toFloat (audio.getIntegerChannel (channel)[frame])
                                 : DecodedSample::toFloat (audio.getFloatChannel (channel)[frame]);
}

/** Plays one random walk of notes, releases and blocks of random size through both synthesisers and
    compares every voice's note, and with onlyTheRoot (every note at the sounds' root, key 60) every
    output sample's bits. Returns how many frames sounded.
*/
int playSideBySide (const SoundPair& sounds, double outputRate, int outputChannels, int seed, bool onlyTheRoot)
{
    constexpr int numVoices = 6;
    const auto sourceRate = outputRate;
    juce::Synthesiser framework;
    RealtimeSynthesiser engine;

    for (auto* synth : { static_cast<juce::Synthesiser*> (&framework), static_cast<juce::Synthesiser*> (&engine) })
        synth->setCurrentPlaybackSampleRate (outputRate);

    for (int i = 0; i < numVoices; ++i)
    {
        framework.addVoice (new FreedSamplerVoice (sourceRate));
        engine.addVoice (new PooledSamplerVoice());
    }

    framework.addSound (sounds.framework);
    engine.addSound (sounds.pooled);

    juce::Random random (seed);
    juce::AudioBuffer<float> frameworkOut (outputChannels, 512), engineOut (outputChannels, 512);
    int soundingFrames = 0;

    for (int step = 0; step < 600; ++step)
    {
        const auto choice = random.nextInt (100);

        const auto freeVoices = [&]
        {
            int free = 0;
            for (int v = 0; v < numVoices; ++v)
                free += engine.getVoice (v)->isVoiceActive() ? 0 : 1;
            return free;
        };

        if (choice < 25 && freeVoices() > 0)
        {
            // Some notes far above the root, so that they run off the end of the sample.
            const auto note = onlyTheRoot ? 60 : 36 + random.nextInt (60);
            const auto velocity = 0.1f + random.nextFloat() * 0.9f;
            framework.noteOn (1, note, velocity);
            engine.noteOn (1, note, velocity);
        }
        else if (choice < 45)
        {
            const auto note = onlyTheRoot ? 60 : 36 + random.nextInt (60);
            const auto tailOff = random.nextInt (4) != 0;
            framework.noteOff (1, note, 0.0f, tailOff);
            engine.noteOff (1, note, 0.0f, tailOff);
        }
        else
        {
            // Every block size from one frame up, at random offsets into the buffer.
            const auto numSamples = 1 + random.nextInt (400);
            const auto start = random.nextInt (512 - numSamples + 1);
            frameworkOut.clear();
            engineOut.clear();
            framework.renderNextBlock (frameworkOut, {}, start, numSamples);
            engine.renderNextBlock (engineOut, {}, start, numSamples);

            for (int ch = 0; ch < (onlyTheRoot ? outputChannels : 0); ++ch)
                EXPECT_EQ (
                    std::memcmp (frameworkOut.getReadPointer (ch), engineOut.getReadPointer (ch), sizeof (float) * 512),
                    0)
                    << "step " << step << ", channel " << ch;

            soundingFrames += frameworkOut.getMagnitude (start, numSamples) > 0.0f ? numSamples : 0;
        }

        for (int v = 0; v < numVoices; ++v)
            EXPECT_EQ (engine.getVoice (v)->getCurrentlyPlayingNote(),
                       framework.getVoice (v)->getCurrentlyPlayingNote())
                << "step " << step << ", voice " << v;

        if (::testing::Test::HasFailure())
            break;
    }

    return soundingFrames;
}
} // namespace

TEST (PooledSampler, HoldsTheFrameworksSamplesAtTheSourcesPrecision)
{
    for (const auto& source : sourceCases)
    {
        SCOPED_TRACE (describe (source));
        testaudio::ScratchFolder scratch;
        const auto sounds = makeSounds (writeSource (scratch, source, 30000), 0, 127, 60, 10.0);
        ASSERT_NE (sounds.audio, nullptr);

        const auto& expected = *dynamic_cast<juce::SamplerSound&> (*sounds.framework).getAudioData();
        const auto& held = *sounds.audio;

        EXPECT_EQ (held.holdsIntegers(), source.heldAsIntegers);
        ASSERT_EQ (held.getNumChannels(), expected.getNumChannels());
        ASSERT_EQ (held.getNumFrames(), expected.getNumSamples());
        EXPECT_EQ (held.getNumBytes(),
                   (size_t) held.getNumChannels() * (size_t) held.getNumFrames()
                       * (source.heldAsIntegers ? sizeof (juce::int16) : sizeof (float)));

        int differing = 0;
        for (int ch = 0; ch < expected.getNumChannels(); ++ch)
            for (int i = 0; i < expected.getNumSamples(); ++i)
            {
                const auto value = heldValue (held, ch, i);
                differing += std::memcmp (&expected.getReadPointer (ch)[i], &value, sizeof (float)) != 0 ? 1 : 0;
            }

        EXPECT_EQ (differing, 0) << "samples whose bits differ from the framework's copy";
    }
}

TEST (PooledSampler, SoundsLikeTheFrameworksSamplerAtTheRootAndEndsItsNotesWhenItDoes)
{
    struct PlayCase
    {
        int outputChannels;
        double maxLengthSeconds; // below the file's length, the length rule cuts the sound
    };

    // The output runs at the sample's own rate.
    const PlayCase playCases[] = { { 2, 10.0 }, { 1, 10.0 }, { 2, 0.2 } };

    for (const auto& source : sourceCases)
    {
        testaudio::ScratchFolder scratch;
        const auto file = writeSource (scratch, source, (int) (source.sampleRate * 0.6));

        for (const auto& play : playCases)
        {
            SCOPED_TRACE (describe (source) + ", output " + std::to_string (play.outputChannels) + " channels, at most "
                          + std::to_string (play.maxLengthSeconds) + " s");

            const auto sounds = makeSounds (file, 36, 96, 60, play.maxLengthSeconds);
            ASSERT_NE (sounds.audio, nullptr);

            // Each walk must have sounded for a good part of it, or it compared silence.
            for (const auto onlyTheRoot : { true, false })
                EXPECT_GT (playSideBySide (sounds, source.sampleRate, play.outputChannels,
                                           (int) source.sampleRate + source.bitsPerSample, onlyTheRoot),
                           20000)
                    << (onlyTheRoot ? "at the root" : "transposed");

            if (::testing::Test::HasFailure())
                return;
        }
    }
}
