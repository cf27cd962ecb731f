#include "bankfile/BankLocator.h"

namespace
{
juce::File bankFileBelow (const juce::File& base)
{
    return base.getChildFile ("Resources").getChildFile ("KALDRO5").getChildFile ("KALDRO5.sfz");
}
} // namespace

juce::Array<juce::File> getBankFileCandidates (const juce::File& moduleFile, const juce::File& workingDirectory)
{
    const auto moduleFolder = moduleFile.getParentDirectory();

    juce::Array<juce::File> candidates;
    candidates.add (bankFileBelow (moduleFolder.getParentDirectory()));
    candidates.add (bankFileBelow (moduleFolder));

#if JUCE_WINDOWS
    // The development machine's project folder. It is a drive path, meaningless on other platforms,
    // where it would resolve relative to an arbitrary folder, so it is left out there.
    candidates.add (bankFileBelow (juce::File ("C:/Construir VST3/Proyectos/KALDRO5 Vessmor")));
#endif

    candidates.add (bankFileBelow (workingDirectory));
    return candidates;
}

juce::File findBankFile (const juce::File& moduleFile, const juce::File& workingDirectory)
{
    const auto candidates = getBankFileCandidates (moduleFile, workingDirectory);

    for (const auto& candidate : candidates)
        if (candidate.existsAsFile())
            return candidate;

    return candidates.getFirst();
}

juce::File findBankFile()
{
    // Inside a plug-in this is the module's own library file, not the host's executable.
    return findBankFile (juce::File::getSpecialLocation (juce::File::currentExecutableFile),
                         juce::File::getCurrentWorkingDirectory());
}
