// Bank texts a careless author or a hostile download can produce: enormous lines, thousands of regions,
// and paths with spaces, non-ASCII names and "..". The usable regions load, the rest are left out.

#include "TestAudio.h"

#include "voices/SampleEngine.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
bool keySounds (SampleEngine& engine, int key)
{
    for (int i = 0; i < engine.synth.getNumSounds(); ++i)
        if (engine.synth.getSound (i)->appliesToNote (key))
            return true;

    return false;
}

class HostileBankText : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tone = scratch.file ("bank/tone.wav");
        ASSERT_TRUE (testaudio::writeAudioFile (tone, testaudio::makeSine (1, 2205, 44100.0, 440.0), 44100.0));
    }

    juce::File writeBank (const juce::String& text) const
    {
        const auto bank = scratch.file ("bank/KALDRO5.sfz");
        EXPECT_TRUE (bank.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8()));
        return bank;
    }

    void writeSample (const juce::File& target) const
    {
        target.getParentDirectory().createDirectory();
        ASSERT_TRUE (tone.copyFileTo (target)) << target.getFullPathName();
    }

    testaudio::ScratchFolder scratch;
    juce::File tone;
};
} // namespace

TEST_F (HostileBankText, MegabyteLinesAreReadThroughAndTheRegionsAroundThemLoad)
{
    const auto megabytes = [] (const juce::String& unit)
    { return juce::String::repeatedString (unit, (2 << 20) / unit.length()); };

    SampleEngine engine;
    ASSERT_TRUE (engine.loadBank (writeBank ("<region> sample=tone.wav lokey=60 hikey=60\n"
                                             "<region> sample="
                                             + megabytes ("x")
                                             + "\n"
                                               "<region> sample=tone.wav "
                                             + megabytes ("lokey=1 ") + "\n" + megabytes ("<region> ")
                                             + "\n"
                                               "<region> sample=tone.wav lokey=70 hikey=70\n"
                                               "<region> sample="
                                             + megabytes ("../"))));

    // The line full of lokey= is a region too: its first lokey= counts.
    EXPECT_EQ (engine.synth.getNumSounds(), 3);
    EXPECT_TRUE (keySounds (engine, 60));
    EXPECT_TRUE (keySounds (engine, 70));
}

TEST_F (HostileBankText, ThousandsOfRegionsAllLoadAndPlayTogether)
{
    juce::String text;
    for (int i = 0; i < 2000; ++i)
        text << "<region> sample=tone.wav lokey=" << i % 128 << " hikey=" << i % 128 << "\n";

    // The voices alone: every held key's string would ring with the others on top.
    SampleEngine engine;
    engine.openStrings = false;
    ASSERT_TRUE (engine.loadBank (writeBank (text)));
    EXPECT_EQ (engine.synth.getNumSounds(), 2000);

    engine.synth.setCurrentPlaybackSampleRate (44100.0);
    juce::MidiBuffer chord;
    for (int key = 0; key < 128; ++key)
        chord.addEvent (juce::MidiMessage::noteOn (1, key, 1.0f), 0);

    juce::AudioBuffer<float> out (2, 4096);
    out.clear();
    engine.synth.renderNextBlock (out, chord, 0, out.getNumSamples());

    // However many sounds a key starts, only the instrument's voices play, each at most the tone's 0.5.
    EXPECT_TRUE (testaudio::allFinite (out));
    EXPECT_GT (testaudio::rms (out), 0.0f);
    EXPECT_LE (out.getMagnitude (0, out.getNumSamples()), SampleEngine::numVoices * 0.5f);
}

TEST_F (HostileBankText, PathsResolveAgainstTheBankFolderWhateverTheyHold)
{
    struct PathCase
    {
        juce::String path;      // as written after sample=
        juce::String createdAt; // where the sample really is, below the scratch folder's "bank"; empty for nowhere
        bool loads;
    };

    const auto absolute = scratch.file ("elsewhere/absolute tone.wav");
    writeSample (absolute);

    const PathCase cases[] = {
        { "my piano/soft note 60.wav", "my piano/soft note 60.wav", true },
        { juce::CharPointer_UTF8 ("\xc3\xb1"
                                  "and\xc3\xba/\xe3\x83\x94\xe3\x82\xa2\xe3\x83\x8e \xc3\xbc.wav"),
          juce::CharPointer_UTF8 ("\xc3\xb1"
                                  "and\xc3\xba/\xe3\x83\x94\xe3\x82\xa2\xe3\x83\x8e \xc3\xbc.wav"),
          true },
        { "../outside/tone.wav", "../outside/tone.wav", true },
        { "samples/../samples/./tone.wav", "samples/tone.wav", true },
        { absolute.getFullPathName(), {}, true },
        { "../../../../../../../../../../../../etc/passwd", {}, false },
        { juce::String::repeatedString ("../", 300) + "tone.wav", {}, false },
        { "samples", {}, false },
        { "samples/", {}, false },
    };

    juce::String text;
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        if (cases[i].createdAt.isNotEmpty())
            writeSample (scratch.file ("bank").getChildFile (cases[i].createdAt));

        text << "<region> sample=" << cases[i].path << " lokey=" << (int) (40 + i) << " hikey=" << (int) (40 + i)
             << "\n";
    }

    SampleEngine engine;
    ASSERT_TRUE (engine.loadBank (writeBank (text)));

    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (keySounds (engine, (int) (40 + i)), cases[i].loads) << cases[i].path;
}

TEST_F (HostileBankText, LatinOneBanksFindTheirSamplesInsteadOfHanging)
{
    // A bank from a tool that writes Latin-1: "caf\xe9" is not UTF-8, and followed by "//" it used to send
    // the framework's path handling into an endless loop while the instance was being created.
    writeSample (scratch.file ("bank").getChildFile (juce::CharPointer_UTF8 ("caf\xc3\xa9/tone.wav")));

    const std::string latin1 = "<region> sample=caf\xe9//tone.wav lokey=60 hikey=60\n"
                               "<region> sample=\xee\xee//\xc3/missing.wav lokey=61 hikey=61\n";
    const auto bank = scratch.file ("bank/KALDRO5.sfz");
    ASSERT_TRUE (bank.replaceWithData (latin1.data(), latin1.size()));

    SampleEngine engine;
    ASSERT_TRUE (engine.loadBank (bank));
    EXPECT_TRUE (keySounds (engine, 60));
    EXPECT_FALSE (keySounds (engine, 61));
}
