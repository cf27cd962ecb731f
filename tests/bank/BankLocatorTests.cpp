/*
 * Checks where the bank file is looked for and which place wins, using a made-up plugin folder
 * inside a scratch folder. Install works out the paths, place puts a bank at one of them, and find
 * runs the search with an explicit module and working directory, so the outcome does not hang on
 * where the tests run. One test searches without arguments instead, and for that it changes the
 * process's working directory for a moment.
 */
#include "TestAudio.h"

#include "bankfile/BankLocator.h"

#include <gtest/gtest.h>

namespace
{
// The layout of an installed bundle: <root>/Plugin.vst3/Contents/x86_64-linux/module.so, with a
// separate working directory <root>/cwd.
struct Install
{
    // Declared first because the paths below are built from it, and members are initialised in the
    // order of their declaration. In the same way, module needs contents.
    testaudio::ScratchFolder scratch;
    juce::File contents = scratch.file ("Plugin.vst3/Contents");
    juce::File module = contents.getChildFile ("x86_64-linux/module.so");
    juce::File workingDirectory = scratch.file ("cwd");

    juce::File inContents() const { return contents.getChildFile ("Resources/KALDRO5/KALDRO5.sfz"); }
    // A sibling of the module file, so this lies in Contents/x86_64-linux/Resources, one level
    // deeper than the bundle's own Resources.
    juce::File besideModule() const { return module.getSiblingFile ("Resources/KALDRO5/KALDRO5.sfz"); }
    juce::File inWorkingDirectory() const { return workingDirectory.getChildFile ("Resources/KALDRO5/KALDRO5.sfz"); }

    // Creates the parent folders first, as none of them need exist yet. The a.wav that the text
    // names is never written: the search looks for the bank file alone.
    static void place (const juce::File& f)
    {
        f.getParentDirectory().createDirectory();
        f.replaceWithText ("<region> sample=a.wav");
    }

    juce::File find() const { return findBankFile (module, workingDirectory); }
};
} // namespace

TEST (BankLocator, SearchOrder)
{
    {
        // Each block has an Install of its own, so a bank placed for one case cannot answer the
        // search of the next.
        Install install;
        Install::place (install.inContents());
        Install::place (install.besideModule());
        Install::place (install.inWorkingDirectory());
        EXPECT_EQ (install.find(), install.inContents()) << "the bundle's own Resources come first";
    }
    {
        Install install;
        install.inContents().createDirectory(); // a folder with the bank file's name does not count
        Install::place (install.besideModule());
        EXPECT_EQ (install.find(), install.besideModule());
    }
    {
        Install install;
        Install::place (install.inWorkingDirectory());
        EXPECT_EQ (install.find(), install.inWorkingDirectory());
    }
    {
        Install install;
        // With no bank anywhere the result is still a path, so a caller has to check that the file
        // exists.
        EXPECT_EQ (install.find(), install.inContents()) << "nothing found gives the first candidate";
        EXPECT_FALSE (install.find().existsAsFile());
    }
}

TEST (BankLocator, CandidatesInOrder)
{
    // Nothing is placed here: the list of candidates does not depend on which files exist.
    Install install;
    const auto candidates = getBankFileCandidates (install.module, install.workingDirectory);

#if JUCE_WINDOWS
    // Windows has one more candidate, ahead of the working directory. The checks after the #endif
    // therefore take the working directory's candidate with getLast, which holds for both lengths.
    ASSERT_EQ (candidates.size(), 4);
    EXPECT_EQ (candidates[2],
               juce::File ("C:\\Construir VST3\\Proyectos\\KALDRO5 Vessmor\\Resources\\KALDRO5\\KALDRO5.sfz"));
#else
    ASSERT_EQ (candidates.size(), 3) << "the Windows development folder is left out elsewhere";
#endif
    EXPECT_EQ (candidates.getFirst(), install.inContents());
    EXPECT_EQ (candidates[1], install.besideModule());
    EXPECT_EQ (candidates.getLast(), install.inWorkingDirectory());
}

TEST (BankLocator, RealSearchUsesTheCurrentWorkingDirectory)
{
    Install install;
    Install::place (install.inWorkingDirectory());

    // The working directory belongs to the whole process. It is put back right after the search
    // and before any ASSERT, since a failing ASSERT leaves the test at once and later tests would
    // then run in the wrong folder.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    install.workingDirectory.setAsCurrentWorkingDirectory();
    const auto found = findBankFile();
    previous.setAsCurrentWorkingDirectory();

    // No bank lies near the test executable, so the working directory's is the one found.
    const auto exe = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    // Preconditions of the last check: a bank at either of these places would come before the
    // working directory's. The empty working directory passed here has no bearing on the first two
    // candidates.
    ASSERT_FALSE (getBankFileCandidates (exe, {}).getFirst().existsAsFile());
    ASSERT_FALSE (getBankFileCandidates (exe, {})[1].existsAsFile());
    EXPECT_EQ (found, install.inWorkingDirectory());
}
