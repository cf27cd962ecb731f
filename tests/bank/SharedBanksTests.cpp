// Engines of one bank in one process, as a project's instances are: the bank's text parsed and its sounds
// made once and shared, each sample's levels measured once with its audio, and a bank changed on disk
// read again for the next engine while the earlier ones keep what they play.

#include "TestAudio.h"
#include "ThreadsAtOnce.h"

#include "samples/SamplePool.h"
#include "voices/PooledSamplerSound.h"
#include "voices/SampleEngine.h"
#include "voices/SharedBanks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
constexpr float toneLevel = 0.5f;

/** A few stereo tones, each with a region of its own keys, and one more region whose file is not there. */
struct ToneBank
{
    static constexpr int numTones = 3;
    static constexpr int toneFrames = 22050;

    static double frequencyOf (int tone) { return 220.0 * (tone + 1); }
    static int rootOf (int tone) { return 40 + 20 * tone; }

    ToneBank()
    {
        for (int tone = 0; tone < numTones; ++tone)
            writeTone (toneFile (tone), frequencyOf (tone), toneFrames);

        writeText (0);
    }

    juce::File toneFile (int tone) const { return scratch.file ("tone" + juce::String (tone) + ".wav"); }
    juce::File bankFile() const { return scratch.file ("KALDRO5.sfz"); }

    static void writeTone (const juce::File& file, double frequency, int frames)
    {
        EXPECT_TRUE (
            testaudio::writeAudioFile (file, testaudio::makeSine (2, frames, rate, frequency, toneLevel), rate));
    }

    // Every region's recorded pitch rootShift keys above its own root; the last region names a file that
    // is not written.
    void writeText (int rootShift) const
    {
        juce::String text;

        for (int tone = 0; tone <= numTones; ++tone)
            text << "<region> sample=tone" << tone << ".wav lokey=" << rootOf (tone) - 5
                 << " hikey=" << rootOf (tone) + 5 << " pitch_keycenter=" << rootOf (tone) + rootShift << "\n";

        EXPECT_TRUE (bankFile().replaceWithText (text));
    }

    testaudio::ScratchFolder scratch;
};

std::unique_ptr<SampleEngine> loadedEngine (const juce::File& bankFile)
{
    auto engine = std::make_unique<SampleEngine>();
    EXPECT_TRUE (engine->loadBank (bankFile));
    return engine;
}

const PooledSamplerSound& soundAt (SampleEngine& engine, int index)
{
    return dynamic_cast<const PooledSamplerSound&> (*engine.synth.getSound (index));
}

/** The frequency the engine plays on the key at full velocity, past the attack; 0 when it is silent. */
double playedFrequency (SampleEngine& engine, int key)
{
    constexpr int blockSize = 512, numBlocks = 16, attackBlocks = 2;
    juce::AudioBuffer<float> out (2, blockSize * numBlocks);
    out.clear();

    const juce::ScopedLock sl (engine.lock);
    engine.synth.allNotesOff (0, false);

    for (int block = 0; block < numBlocks; ++block)
    {
        juce::MidiBuffer midi;

        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, key, 1.0f), 0);

        engine.synth.renderNextBlock (out, midi, block * blockSize, blockSize);
    }

    engine.synth.allNotesOff (0, false);
    const auto start = attackBlocks * blockSize;

    if (testaudio::rms (out, start, out.getNumSamples() - start) < 1.0e-4f)
        return 0.0;

    return testaudio::estimateFrequency (out.getReadPointer (0) + start, out.getNumSamples() - start, rate);
}

/** The RMS of a sine of peak level toneLevel over its first frames, from its definition, in double. */
double sineRms (double frequency, int frames)
{
    double energy = 0.0;

    for (int i = 0; i < frames; ++i)
    {
        const auto x = toneLevel * std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate);
        energy += x * x;
    }

    return std::sqrt (energy / frames);
}

// 16-bit files: the quantisation moves an RMS by far less than this.
constexpr double levelTolerance = 1.0e-4;
} // namespace

TEST (SharedBanks, EnginesOfOneBankShareSoundsMadeOnceWithLevelsMeasuredOnce)
{
    ToneBank bank;
    auto& banks = SharedBanks::getShared();
    auto& pool = SamplePool::getShared();
    const auto madeBefore = banks.getNumMade();
    const auto decodesBefore = pool.getNumDecodes();

    std::vector<std::unique_ptr<SampleEngine>> engines;

    while (engines.size() < 8)
        engines.push_back (loadedEngine (bank.bankFile()));

    EXPECT_EQ (banks.getNumMade() - madeBefore, 1) << "the text parsed and the sounds made once";
    EXPECT_EQ (pool.getNumDecodes() - decodesBefore, ToneBank::numTones);

    auto& first = *engines.front();
    ASSERT_EQ (first.synth.getNumSounds(), ToneBank::numTones) << "the missing file's region left out";

    for (auto& engine : engines)
    {
        ASSERT_EQ (engine->synth.getNumSounds(), ToneBank::numTones);

        for (int i = 0; i < ToneBank::numTones; ++i)
            EXPECT_EQ (engine->synth.getSound (i).get(), first.synth.getSound (i).get()) << "the very same sounds";
    }

    for (int tone = 0; tone < ToneBank::numTones; ++tone)
    {
        SCOPED_TRACE (tone);
        const auto& sound = soundAt (first, tone);
        const auto& audio = sound.getAudio();
        const auto frequency = ToneBank::frequencyOf (tone);

        // A head of a quarter of a second at the top key, five keys above the root; the level is taken over
        // what is held of the first second.
        ASSERT_TRUE (audio.isStreamed());
        const auto levelFrames = std::min (audio.getNumHeldFrames(), (int) (PooledSamplerSound::levelSeconds * rate));
        EXPECT_NEAR (sound.getRecordedLevel(), sineRms (frequency, levelFrames), levelTolerance);
        EXPECT_EQ (sound.getRecordedLevel(), audio.getLevels().getRecordedLevel());

        // A note's first moments: whole runs of 32 frames of the first 50 ms.
        const auto onsetFrames = (int) (PooledSamplerSound::onsetSeconds * rate) / 32 * 32;
        EXPECT_NEAR (sound.getOnsetLevel (PooledSamplerSound::onsetSeconds * rate), sineRms (frequency, onsetFrames),
                     levelTolerance);

        EXPECT_NEAR (playedFrequency (*engines.back(), ToneBank::rootOf (tone)), frequency, 0.005 * frequency);
    }
}

TEST (SharedBanks, ABankChangedOnDiskIsReadAgainAndEarlierEnginesKeepWhatTheyPlay)
{
    struct Change
    {
        const char* what;
        std::function<void (const ToneBank&)> apply;
        int key;
        double before, after; // the frequency the key plays (0: silence)
    };

    const auto root = ToneBank::rootOf (0);
    const Change changes[] = {
        // Of the same size: the text itself tells it from the one before.
        { "the text: recorded pitches an octave higher", [] (const ToneBank& b) { b.writeText (12); }, root, 220.0,
          110.0 },
        { "a sample rewritten in place",
          [] (const ToneBank& b)
          {
              const auto other = b.scratch.file ("other.wav");
              ToneBank::writeTone (other, 330.0, 20000);
              juce::MemoryBlock bytes;
              ASSERT_TRUE (other.loadFileAsData (bytes));
              juce::FileOutputStream out (b.toneFile (0));
              ASSERT_TRUE (out.openedOk() && out.setPosition (0) && out.truncate().wasOk());
              ASSERT_TRUE (out.write (bytes.getData(), bytes.getSize()));
          },
          root, 220.0, 330.0 },
        { "a sample replaced by another file",
          [] (const ToneBank& b)
          {
              const auto other = b.scratch.file ("other.wav");
              ToneBank::writeTone (other, 330.0, ToneBank::toneFrames);
              EXPECT_TRUE (other.moveFileTo (b.toneFile (0)));
          },
          root, 220.0, 330.0 },
        { "a sample the text names appears",
          [] (const ToneBank& b)
          { ToneBank::writeTone (b.toneFile (ToneBank::numTones), 880.0, ToneBank::toneFrames); },
          ToneBank::rootOf (ToneBank::numTones), 0.0, 880.0 },
    };

    auto& banks = SharedBanks::getShared();

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.what);
        ToneBank bank;
        const auto first = loadedEngine (bank.bankFile());
        const auto made = banks.getNumMade();
        EXPECT_NEAR (playedFrequency (*first, change.key), change.before, 0.005 * change.before);

        // Unchanged, the bank is shared.
        const auto again = loadedEngine (bank.bankFile());
        EXPECT_EQ (banks.getNumMade(), made);

        change.apply (bank);
        const auto second = loadedEngine (bank.bankFile());
        EXPECT_EQ (banks.getNumMade(), made + 1) << "read again";
        EXPECT_NEAR (playedFrequency (*second, change.key), change.after, 0.005 * change.after);
        EXPECT_NEAR (playedFrequency (*first, change.key), change.before, 0.005 * change.before)
            << "the first engine keeps its sounds";

        // The changed bank is shared in turn.
        const auto third = loadedEngine (bank.bankFile());
        EXPECT_EQ (banks.getNumMade(), made + 1);
        ASSERT_EQ (third->synth.getNumSounds(), second->synth.getNumSounds());
        EXPECT_EQ (third->synth.getSound (0).get(), second->synth.getSound (0).get());
    }
}

TEST (SharedBanks, EnginesCreatedAtOnceOnSeveralThreadsMakeTheBankOnce)
{
    ToneBank bank;
    auto& banks = SharedBanks::getShared();
    const auto madeBefore = banks.getNumMade();

    constexpr int numThreads = 8;
    std::vector<std::unique_ptr<SampleEngine>> engines (numThreads);
    testsupport::onThreadsAtOnce (numThreads, [&] (int i) { engines[(size_t) i] = loadedEngine (bank.bankFile()); });

    EXPECT_EQ (banks.getNumMade() - madeBefore, 1);

    for (auto& engine : engines)
    {
        ASSERT_EQ (engine->synth.getNumSounds(), ToneBank::numTones);
        EXPECT_EQ (engine->synth.getSound (0).get(), engines.front()->synth.getSound (0).get());
        EXPECT_NEAR (playedFrequency (*engine, ToneBank::rootOf (1)), ToneBank::frequencyOf (1),
                     0.005 * ToneBank::frequencyOf (1));
    }
}

TEST (SharedBanks, ABankWithAFileThatGivesNoSoundIsMadeForEveryEngine)
{
    ToneBank bank;
    bank.scratch.write ("tone" + juce::String (ToneBank::numTones) + ".wav", "not audio");
    auto& banks = SharedBanks::getShared();
    const auto madeBefore = banks.getNumMade();

    std::vector<std::unique_ptr<SampleEngine>> engines;

    for (int i = 1; i <= 3; ++i)
    {
        engines.push_back (loadedEngine (bank.bankFile()));
        EXPECT_EQ (banks.getNumMade() - madeBefore, i) << "the file is tried again";
        EXPECT_EQ (engines.back()->synth.getNumSounds(), ToneBank::numTones) << "the rest still load";
    }
}

TEST (SharedBanks, TheLastEngineReleasesTheBankAndItsAudio)
{
    ToneBank bank;
    auto& banks = SharedBanks::getShared();
    auto& pool = SamplePool::getShared();
    const auto heldBefore = pool.getNumHeldSamples();

    auto first = loadedEngine (bank.bankFile());
    auto second = loadedEngine (bank.bankFile());
    EXPECT_EQ (pool.getNumHeldSamples() - heldBefore, ToneBank::numTones);

    first.reset();
    EXPECT_EQ (pool.getNumHeldSamples() - heldBefore, ToneBank::numTones) << "the second still plays them";

    second.reset();
    EXPECT_EQ (pool.getNumHeldSamples(), heldBefore) << "nothing kept once no engine holds the bank";

    const auto made = banks.getNumMade();
    const auto again = loadedEngine (bank.bankFile());
    EXPECT_EQ (banks.getNumMade(), made + 1);
    EXPECT_NEAR (playedFrequency (*again, ToneBank::rootOf (2)), ToneBank::frequencyOf (2),
                 0.005 * ToneBank::frequencyOf (2));
}

TEST (SharedBanks, ASoundCutShorterThanItsSampleMeasuresItsOwnLevels)
{
    // Loud for its first tenth of a second, quiet after: a sound cut at that tenth starts as loud as the
    // whole sample, but its recorded level is the loud part's alone.
    constexpr int loudFrames = 4410, frames = 44100;
    constexpr double frequency = 441.0;
    auto buffer = testaudio::makeSine (1, frames, rate, frequency, toneLevel);
    buffer.applyGain (loudFrames, frames - loudFrames, 0.1f);

    testaudio::ScratchFolder scratch;
    const auto file = scratch.file ("step.wav");
    ASSERT_TRUE (testaudio::writeAudioFile (file, buffer, rate));
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto sample = DecodedSample::decodeFile (formats, file);
    ASSERT_NE (sample, nullptr);

    juce::BigInteger notes;
    notes.setBit (60);
    const PooledSamplerSound whole ("whole", sample, notes, 60, 0.02, 0.18, 2.0);
    const PooledSamplerSound cut ("cut", sample, notes, 60, 0.02, 0.18, (double) loudFrames / rate);

    double energy = 0.0;

    for (int i = 0; i < frames; ++i)
    {
        const auto x = (i < loudFrames ? toneLevel : toneLevel * 0.1)
            * std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate);
        energy += x * x;
    }

    EXPECT_NEAR (whole.getRecordedLevel(), std::sqrt (energy / frames), levelTolerance);
    EXPECT_EQ (whole.getRecordedLevel(), sample->getLevels().getRecordedLevel());
    EXPECT_NEAR (cut.getRecordedLevel(), sineRms (frequency, loudFrames), levelTolerance);
    EXPECT_EQ (cut.getOnsetLevel (2205.0), whole.getOnsetLevel (2205.0));
}
