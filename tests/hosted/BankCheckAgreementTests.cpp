// The bank checker must tell a bank author exactly what the instrument will do with a bank: the same
// banks go through both, and the keys the checker says sound are the keys the hosted module plays.

#include "BankCheck.h"
#include "HostedSupport.h"
#include "LongSampleBank.h"

#include "voices/PooledSamplerSound.h"

#include <gtest/gtest.h>

namespace
{
using kaldro5::hosting::HostedInstrument;
using kaldro5::hosting::HostedModule;
using kaldro5::hosting::MidiEvent;

/** Which of the 128 keys make any sound in a fresh instance of the module. */
std::array<bool, 128> keysThatSound (const std::shared_ptr<HostedModule>& module)
{
    std::string error;
    auto instrument = HostedInstrument::create (module, error);
    EXPECT_NE (instrument, nullptr) << error;
    EXPECT_TRUE (instrument->setupProcessing (44100.0, 512, 2));

    std::array<bool, 128> sounds {};
    juce::AudioBuffer<float> block (2, 512);
    for (int note = 0; note < 128; ++note)
    {
        block.clear();
        instrument->process (block.getArrayOfWritePointers(), 2, 512, { MidiEvent::noteOn (0, 0, note, 1.0f) });
        sounds[(size_t) note] = block.getMagnitude (0, 512) > 0.0f;
        // Cut it again before the next key (a sustain-free note-off plus a long gap of silence).
        instrument->process (block.getArrayOfWritePointers(), 2, 512, { MidiEvent::noteOff (0, 0, note) });
        for (int i = 0; i < 20; ++i)
            instrument->process (block.getArrayOfWritePointers(), 2, 512);
    }
    return sounds;
}
} // namespace

TEST (BankCheck, VerdictsMatchWhatTheModuleLoads)
{
    hostedtests::ScratchInstall install;
    const auto bankFolder = install.bankFolder();
    const auto bankFile = install.bankFile();
    ASSERT_TRUE (testaudio::writeAudioFile (bankFolder.getChildFile ("tone.wav"),
                                            testaudio::makeSine (1, 22050, 44100.0, 220.0), 44100.0));
    ASSERT_TRUE (testaudio::writeAudioFile (bankFolder.getChildFile ("my tone.flac"),
                                            testaudio::makeSine (2, 22050, 44100.0, 330.0), 44100.0));
    bankFolder.getChildFile ("broken.wav").replaceWithText ("RIFF....WAVEfmt but nothing else");
    bankFolder.getChildFile ("notes.txt").replaceWithText ("not audio");
    const auto empty = testaudio::makeWavBytes (1, 44100, 0, 0);
    bankFolder.getChildFile ("empty.wav").replaceWithData (empty.getData(), empty.getSize());

    auto module = install.loadModule();
    ASSERT_NE (module, nullptr);

    struct Case
    {
        const char* name;
        const char* text;
        bool loads;
    };
    const Case cases[] = {
        { "mixed",
          "// a bank with one region of every kind\n"
          "<region> sample=tone.wav lokey=40 hikey=50 pitch_keycenter=45\n"
          "<region> sample=missing.wav lokey=51 hikey=55\n"
          "<region> sample=broken.wav lokey=56 hikey=60\n"
          "<region> sample=notes.txt lokey=61 hikey=65\n"
          "<region> sample=empty.wav lokey=66 hikey=70\n"
          "<region> lokey=71 hikey=75\n"
          "<group>\ntrigger=release\n<region> sample=tone.wav lokey=76 hikey=80\n"
          "<group>\n<region> sample=my tone.flac lokey=81 hikey=90 pitch_keycenter=85\n"
          "<region> sample=tone.wav lokey=95 hikey=97 volume=-3\n"
          "<region> sample=tone.wav lokey=98 hikey=99 trigger=release rt_decay=3\n",
          true },
        { "nothing usable", "<region> sample=broken.wav lokey=0 hikey=127\n<region> sample=empty.wav\n", false },
    };

    for (const auto& c : cases)
    {
        bankFile.replaceWithText (c.text);
        const auto report = kaldro5::bankcheck::checkBank (bankFile);
        EXPECT_EQ (report.wouldLoad(), c.loads) << c.name;

        const auto played = keysThatSound (module);
        for (int note = 0; note < 128; ++note)
            EXPECT_EQ (report.keySounds[(size_t) note], played[(size_t) note]) << c.name << ", key " << note;
    }

    // Every line of the mixed bank gets its own reason.
    bankFile.replaceWithText (cases[0].text);
    const auto text = kaldro5::bankcheck::formatReport (bankFile, kaldro5::bankcheck::checkBank (bankFile));
    for (auto reason : { "comment", "sample file missing", "no decoder takes the sample", "holds no audio",
                         "without a sample path", "trigger=release outside a region", "inside a release section",
                         "group header", "release sound, 3.0 dB quieter per second held", "1 of them release sounds" })
        EXPECT_TRUE (text.contains (reason)) << reason << "\n" << text;
    EXPECT_TRUE (text.contains ("my tone.flac  keys 81..90")) << text;
}

// The sizes the checker reports are those the instrument holds: the heads it decodes (the same engine
// in this process), and the rest of each file, as 16-bit PCM, streamed.
TEST (BankCheck, HeadAndStreamedSizesAreWhatTheInstrumentHolds)
{
    testaudio::ScratchFolder scratch;
    const auto bankFile = testaudio::writeLongSampleBank (scratch.get());
    ASSERT_TRUE (
        testaudio::writeAudioFile (scratch.file ("short.wav"), testaudio::makeSine (1, 2000, 44100.0, 440.0), 44100.0));
    bankFile.replaceWithText (bankFile.loadFileAsString() + "<region> sample=short.wav lokey=100 hikey=100\n");

    const auto report = kaldro5::bankcheck::checkBank (bankFile);
    EXPECT_EQ (report.samplesStreamed, 6);
    EXPECT_EQ (report.samplesHeldWhole, 1);

    SampleEngine engine;
    ASSERT_TRUE (engine.loadBank (bankFile));
    size_t heads = 0, streamed = 0;

    for (int i = 0; i < engine.synth.getNumSounds(); ++i)
    {
        const auto& audio = dynamic_cast<PooledSamplerSound&> (*engine.synth.getSound (i)).getAudio();
        heads += audio.getNumBytes();
        streamed += audio.getNumStreamedBytes();
    }

    EXPECT_EQ (report.headBytes, heads);
    EXPECT_EQ (report.streamedBytes, streamed);

    // Three seconds of each long file as 16-bit frames (their rates times their channels): the streamed
    // part is all but the heads.
    const auto longFiles = 3.0 * sizeof (juce::int16) * (44100 + 2 * 48000 + 2 * 44100 + 96000 + 2 * 48000 + 32000);
    EXPECT_GT ((double) streamed, 0.85 * longFiles);
    EXPECT_LT ((double) streamed, longFiles);
}
