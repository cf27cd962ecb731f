// The build's install rules as a packager uses them: `cmake --install` with DESTDIR staging, then the
// staged tree as a user gets it, with the installed renderer playing the installed VST3 through its bank
// link.

#include "ProgramRun.h"
#include "Spectrum.h"
#include "TestAudio.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>

namespace
{
const juce::String vst3Bundle = "lib/vst3/KALDRO5 Vessmor.vst3";
const juce::String lv2Bundle = "lib/lv2/KALDRO5 Vessmor.lv2";
const juce::String appFolder = "lib/kaldro5-vessmor";
const juce::String bankFolder = "share/kaldro5-vessmor";

/** The build installed with prefix /usr into DESTDIR=stage; returns the staged prefix. */
juce::File installInto (const juce::File& stage)
{
    const auto run = testsupport::runProgram ({ "/usr/bin/env", "DESTDIR=" + stage.getFullPathName(), KALDRO5_CMAKE,
                                                "--install", KALDRO5_BUILD_DIR, "--prefix", "/usr" });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    return stage.getChildFile ("usr");
}

juce::String readLink (const juce::File& link)
{
    char target[4096] {};
    const auto length = ::readlink (link.getFullPathName().toRawUTF8(), target, sizeof (target) - 1);
    return length > 0 ? juce::String::fromUTF8 (target, (int) length) : juce::String();
}

bool isExecutableFile (const juce::File& file)
{
    return file.existsAsFile() && ::access (file.getFullPathName().toRawUTF8(), X_OK) == 0;
}

juce::StringArray relativePaths (const juce::File& folder)
{
    juce::StringArray paths;
    for (const auto& entry :
         juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::no))
        paths.add (entry.getFile().getRelativePathFrom (folder));
    paths.sort (false);
    return paths;
}

/** One A4 of a second, as a Standard MIDI File. */
void writeA4 (const juce::File& file)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0.0);
    track.addEvent (juce::MidiMessage::noteOff (1, 69), 960.0);
    ASSERT_TRUE (testaudio::writeMidiFile (file, track));
}
} // namespace

TEST (InstallRules, StagedTreeHoldsEachFormatWhereHostsLookAndTheBankOnce)
{
    testaudio::ScratchFolder scratch;
    const auto prefix = installInto (scratch.file ("stage"));

    for (const auto* path : { "bin/kaldro5-vessmor", "bin/kaldro5-render", "bin/kaldro5-bank-check" })
        EXPECT_TRUE (isExecutableFile (prefix.getChildFile (path))) << path;
    for (const auto* path : { "share/applications/kaldro5-vessmor.desktop", "share/pixmaps/kaldro5-vessmor.png",
                              "share/man/man1/kaldro5-vessmor.1", "share/man/man1/kaldro5-render.1",
                              "share/man/man1/kaldro5-bank-check.1", "lib/lv2/KALDRO5 Vessmor.lv2/manifest.ttl",
                              "share/kaldro5-vessmor/KALDRO5.sfz", "share/kaldro5-vessmor/CREDITS.txt" })
        EXPECT_TRUE (prefix.getChildFile (path).existsAsFile()) << path;
    EXPECT_TRUE (prefix.getChildFile (vst3Bundle).getChildFile ("Contents").isDirectory());
    EXPECT_TRUE (isExecutableFile (prefix.getChildFile (appFolder).getChildFile ("KALDRO5 Vessmor")));

    // The launcher starts the application by a path relative to itself, so the tree may move.
    const auto launcher = prefix.getChildFile ("bin/kaldro5-vessmor").loadFileAsString();
    EXPECT_TRUE (launcher.contains ("\"$here/../" + appFolder + "/KALDRO5 Vessmor\"")) << launcher;

    // The bank as the build ships it, once; each format's bank folder is a relative link to it.
    const auto bank = prefix.getChildFile (bankFolder);
    EXPECT_EQ (relativePaths (bank), relativePaths (juce::File (KALDRO5_BANK_DIR)));
    for (const auto& formatResources :
         { vst3Bundle + "/Contents/Resources", lv2Bundle + "/Resources", appFolder + "/Resources" })
    {
        const auto link = prefix.getChildFile (formatResources).getChildFile ("KALDRO5");
        SCOPED_TRACE (formatResources.toStdString());
        ASSERT_TRUE (link.isSymbolicLink());
        EXPECT_FALSE (readLink (link).startsWithChar ('/')) << readLink (link);
        EXPECT_EQ (link.getLinkedTarget(), bank);
    }

    // No format holds a copy of the samples: walking the tree without following links finds them once.
    juce::StringArray oggFolders;
    for (const auto& entry :
         juce::RangedDirectoryIterator (prefix, true, "*.ogg", juce::File::findFiles, juce::File::FollowSymlinks::no))
        oggFolders.addIfNotAlreadyThere (entry.getFile().getParentDirectory().getRelativePathFrom (prefix));
    EXPECT_EQ (oggFolders, juce::StringArray (bankFolder + "/samples"));
}

TEST (InstallRules, InstalledRendererPlaysTheInstalledPluginThroughItsBankLink)
{
    testaudio::ScratchFolder scratch;
    const auto prefix = installInto (scratch.file ("stage"));
    const auto midi = scratch.file ("a4.mid");
    writeA4 (midi);

    // From a folder with no bank of its own, so the bank can only come through the bundle's link.
    const auto out = scratch.file ("a4.wav");
    const auto run =
        testsupport::runProgram ({ prefix.getChildFile ("bin/kaldro5-render").getFullPathName(), "-q", "--module",
                                   prefix.getChildFile (vst3Bundle).getFullPathName(), "--mono", "--rate", "48000",
                                   midi.getFullPathName(), "-o", out.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (out.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> audio (1, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);

    const int start = 9600, length = 48000; // 0.2 s to 1.2 s
    ASSERT_GE (audio.getNumSamples(), start + length);
    EXPECT_GT (testaudio::rms (audio, start, length), 0.01f);
    // A4 at its pitch (the recording's own tuning is a few cents from 440 Hz; a wrong key is 100 away).
    const auto heard =
        spectrum::strongestFrequencyNear (audio.getReadPointer (0, start), length, 48000.0, 440.0, 300.0);
    EXPECT_LT (std::abs (spectrum::cents (heard, 440.0)), 50.0) << heard << " Hz";

    const auto check =
        testsupport::runProgram ({ prefix.getChildFile ("bin/kaldro5-bank-check").getFullPathName(),
                                   prefix.getChildFile (bankFolder).getChildFile ("KALDRO5.sfz").getFullPathName() });
    EXPECT_EQ (check.exitCode, 0) << check.output.substring (0, 2000);
}
