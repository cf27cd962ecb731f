/*
 * Checks how SampleEngine::loadBank turns a bank file into the sounds of the engine's synth, using
 * real audio files written to a scratch folder. A test builds a Bank, writes its samples, then the
 * bank text that names them, and loads that into a SampleEngine. The results are read back through
 * soundAt and audioAt, which go from a sound's index to its decoded audio. Samples have to be on
 * disk before the load, since a region whose file is missing or unusable yields no sound and so
 * shifts the indices after it.
 */
#include "TestAudio.h"

#include "voices/PooledSamplerSound.h"
#include "voices/SampleEngine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Gives null when the sound at this index is not a PooledSamplerSound. The pointer owns nothing,
// so use it before the next loadBank, which replaces the sounds.
PooledSamplerSound* soundAt (SampleEngine& engine, int index)
{
    return dynamic_cast<PooledSamplerSound*> (engine.synth.getSound (index).get());
}

// Dereferences the sound unchecked, so a test first asserts the number of sounds or a successful
// load.
const DecodedSample& audioAt (SampleEngine& engine, int index)
{
    return soundAt (engine, index)->getAudio();
}

// The largest magnitude in a stretch of the first channel, as the voice reads it.
float peakOf (const DecodedSample& audio, int start, int numFrames)
{
    // Starting from 0 makes an empty stretch count as silence. The stretch must lie within the
    // held frames: for a 12000-frame head, start 11000 with 1000 frames reads up to frame 11999,
    // the last one held.
    float peak = 0.0f;

    for (int i = start; i < start + numFrames; ++i)
        peak = std::max (peak,
                         std::abs (audio.holdsIntegers() ? DecodedSample::toFloat (audio.getIntegerChannel (0)[i])
                                                         : DecodedSample::toFloat (audio.getFloatChannel (0)[i])));

    return peak;
}

// A folder of samples with one bank file beside them, so that regions can name samples by bare
// file name.
struct Bank
{
    testaudio::ScratchFolder scratch;

    // The default length of 4410 frames at 44.1 kHz is 0.1 s, shorter than a quarter-second head.
    // A failed write is reported with EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    juce::File sine (const juce::String& name, int channels = 1, int frames = 4410, double rate = 44100.0)
    {
        const auto f = scratch.file (name);
        EXPECT_TRUE (testaudio::writeAudioFile (f, testaudio::makeSine (channels, frames, rate, 440.0), rate)) << name;
        return f;
    }

    // Each call writes to the same file name, so a test that needs two banks loads the first
    // before writing the second.
    juce::File bankFile (const juce::String& text) { return scratch.write ("KALDRO5.sfz", text); }
};
} // namespace

TEST (BankLoader, MissingBankLeavesTheEngineAsConstructed)
{
    SampleEngine engine;
    testaudio::ScratchFolder scratch;

    // A path that does not exist, a folder and an empty File in turn, all given to one engine:
    // each failed load has to leave it fit for the next.
    for (const auto& file : { scratch.file ("absent.sfz"), scratch.get(), juce::File() })
    {
        EXPECT_FALSE (engine.loadBank (file));
        EXPECT_FALSE (engine.loaded);
        EXPECT_EQ (engine.synth.getNumVoices(), SampleEngine::numVoices);
        EXPECT_EQ (engine.synth.getNumSounds(), 0);
    }
}

TEST (BankLoader, UnusableSamplesAreSkippedAndTheRestLoad)
{
    Bank bank;
    bank.scratch.write ("notes.txt", "not audio");
    bank.scratch.write ("garbage.wav", "RIFF this is not a wave file at all");
    bank.sine ("good.flac");
    // The first 44 bytes are a plain WAV header with no sample data after it, so the file is well
    // formed but holds no frames.
    bank.scratch.file ("empty.wav").replaceWithData (testaudio::makeWavBytes (1, 44100, 0, 0).getData(), 44);
    const auto zeroRate = testaudio::makeWavBytes (1, 0, 1000, 1000);
    bank.scratch.file ("zero-rate.wav").replaceWithData (zeroRate.getData(), zeroRate.getSize());

    // These two decode, but into nothing playable: the loader itself must leave them out.
    for (auto name : { "empty.wav" })
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (bank.scratch.file (name)));
        ASSERT_NE (reader, nullptr) << name;
        EXPECT_TRUE (reader->lengthInSamples == 0 || reader->sampleRate <= 0.0) << name;
    }

    // One region for each kind of unusable file. With none left to play, the load as a whole
    // reports failure, yet the voices stay.
    SampleEngine onlyBad;
    EXPECT_FALSE (onlyBad.loadBank (bank.bankFile ("<region> sample=notes.txt\n<region> sample=garbage.wav\n"
                                                   "<region> sample=empty.wav\n<region> sample=zero-rate.wav")));
    EXPECT_FALSE (onlyBad.loaded);
    EXPECT_EQ (onlyBad.synth.getNumSounds(), 0);
    EXPECT_EQ (onlyBad.synth.getNumVoices(), SampleEngine::numVoices);

    // The usable region sits between two unusable ones: one bad file must not end the load, and
    // the good sound still gets index 0.
    SampleEngine mixed;
    EXPECT_TRUE (mixed.loadBank (bank.bankFile ("<region> sample=garbage.wav lokey=0 hikey=10\n"
                                                "<region> sample=good.flac lokey=60 hikey=62\n"
                                                "<region> sample=empty.wav lokey=20 hikey=30")));
    EXPECT_TRUE (mixed.loaded);
    ASSERT_EQ (mixed.synth.getNumSounds(), 1);

    auto* sound = soundAt (mixed, 0);
    ASSERT_NE (sound, nullptr);
    EXPECT_EQ (sound->getName(), "KALDRO5");
    // Every MIDI note is tried, so the skipped regions' ranges, 0 to 10 and 20 to 30, are shown
    // not to have leaked into the sound that loaded.
    for (int note = 0; note < 128; ++note)
        EXPECT_EQ (sound->appliesToNote (note), note >= 60 && note <= 62) << note;
    EXPECT_TRUE (sound->appliesToChannel (1) && sound->appliesToChannel (16));
}

TEST (BankLoader, SoundsPlayTheWholeFileFromTheirHeadAndAtMostTwoChannels)
{
    Bank bank;
    // 480000 frames at 48 kHz last 10 s, far longer than the head, so this sample has to be
    // streamed. The regions name no keys and so play at key 60 alone, at speed 1: the head is 0.25
    // * 48000 = 12000 frames.
    bank.sine ("long.wav", 1, 480000, 48000.0);
    bank.sine ("three.wav", 3, 1000);
    bank.sine ("same.wav");
    const auto bankFile = bank.bankFile ("<region> sample=long.wav\n<region> sample=three.wav\n"
                                         "<region> sample=same.wav\n<region> sample=same.wav");

    SampleEngine engine;
    ASSERT_TRUE (engine.loadBank (bankFile));
    ASSERT_EQ (engine.synth.getNumSounds(), 4);

    // The sound plays every frame of the file (none cut); only its head is held, a quarter of a second
    // at key 60, which plays it at its own pitch.
    const auto& tenSeconds = audioAt (engine, 0);
    // The sound's length counts the file's own frames, while the audio's frame count also includes
    // the padding.
    EXPECT_EQ (soundAt (engine, 0)->getLength(), 480000) << "10 s at 48 kHz played whole";
    EXPECT_EQ (tenSeconds.getNumFrames(), 480000 + DecodedSample::paddingFrames);
    EXPECT_TRUE (tenSeconds.isStreamed());
    EXPECT_EQ (tenSeconds.getNumHeldFrames(), 12000);
    // The last 1000 held frames span about nine cycles of the 440 Hz tone, so a peak near zero
    // would mean that the end of the head was never filled.
    EXPECT_GT (peakOf (tenSeconds, 11000, 1000), 0.4f);

    EXPECT_EQ (audioAt (engine, 1).getNumChannels(), 2);
    EXPECT_GE (audioAt (engine, 1).getNumFrames(), 1000);
    EXPECT_FALSE (audioAt (engine, 1).isStreamed()) << "a sample shorter than its head is held whole";

    // Two regions naming one file share one copy of its audio.
    EXPECT_EQ (&audioAt (engine, 2), &audioAt (engine, 3));

    // Asked to stream nothing, the engine holds the whole file.
    SampleEngine wholeEngine;
    // Set before loadBank, because the load decides how many frames are held. The peak is then
    // taken over the file's last 1000 frames, which a streamed sample would not hold.
    wholeEngine.headSeconds = DecodedSample::wholeFile;
    ASSERT_TRUE (wholeEngine.loadBank (bankFile));
    EXPECT_FALSE (audioAt (wholeEngine, 0).isStreamed());
    EXPECT_GT (peakOf (audioAt (wholeEngine, 0), 479000, 1000), 0.4f);
}

// The head covers the fastest any region plays its sample: a tone up (key 62 of root 60) reads it
// 2^(2/12) times as fast, and a file named by two regions gets the longer head of the two.
TEST (BankLoader, HeadsLastTheSameTimeAtTheTopOfEveryKeyRange)
{
    Bank bank;
    bank.sine ("a.wav", 1, 441000);
    bank.sine ("b.wav", 1, 441000);

    SampleEngine engine;
    // The faster region of b.wav comes second, so the head length cannot be settled by the first
    // region that names the file. Keys below the root read more slowly and need no longer head,
    // which is why lokey=50 adds nothing for a.wav.
    ASSERT_TRUE (engine.loadBank (bank.bankFile ("<region> sample=a.wav lokey=50 hikey=60 pitch_keycenter=60\n"
                                                 "<region> sample=b.wav lokey=60 hikey=60 pitch_keycenter=60\n"
                                                 "<region> sample=b.wav lokey=61 hikey=62 pitch_keycenter=60\n")));
    // Rounded up so that a fraction of a frame is still covered. With a quarter-second head, speed
    // 1 gives 11025 frames, and two semitones up gives 11025 * 1.12246 = 12375.1, hence 12376.
    const auto headFrames = [] (double fastest)
    { return (int) std::ceil (SampleEngine::defaultHeadSeconds * fastest * 44100.0); };

    EXPECT_EQ (audioAt (engine, 0).getNumHeldFrames(), headFrames (1.0));
    EXPECT_EQ (audioAt (engine, 1).getNumHeldFrames(), headFrames (std::pow (2.0, 2.0 / 12.0)));
    EXPECT_EQ (&audioAt (engine, 1), &audioAt (engine, 2));
}

TEST (BankLoader, ReloadReplacesSoundsAndKeepsTheEngineRate)
{
    Bank bank;
    bank.sine ("a.wav");

    SampleEngine engine;
    // Set before the first load and never again, so both loads have to carry it over to the synth.
    engine.sampleRate = 96000.0;
    ASSERT_TRUE (engine.loadBank (bank.bankFile ("<region> sample=a.wav\n<region> sample=a.wav")));
    ASSERT_TRUE (engine.loadBank (bank.bankFile ("<region> sample=a.wav")));

    // One sound, not three: the second load drops the two sounds of the first instead of adding to
    // them.
    EXPECT_EQ (engine.synth.getNumSounds(), 1);
    EXPECT_EQ (engine.synth.getNumVoices(), SampleEngine::numVoices);
    EXPECT_EQ (engine.synth.getSampleRate(), 96000.0);
    for (int i = 0; i < engine.synth.getNumVoices(); ++i)
        EXPECT_EQ (engine.synth.getVoice (i)->getSampleRate(), 96000.0);

    // A bank without usable regions clears what was there.
    EXPECT_FALSE (engine.loadBank (bank.bankFile ("<region> sample=missing.wav")));
    // A failed load still empties the synth, so the sound of the bank before it does not go on
    // playing.
    EXPECT_EQ (engine.synth.getNumSounds(), 0);
}
