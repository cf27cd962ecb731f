/*
 * Makes the preset on the first call and returns the same path afterwards.
 */
#include "ProjectStateFile.h"

#include "HostedProject.h"

#include <kaldro5/hosting/BuiltBundle.h>

#include <juce_core/juce_core.h>

const std::string& getProjectStateFile()
{
    // Static because juce::TemporaryFile deletes its file when destroyed.
    static const juce::TemporaryFile file (".vstpreset");
    static const std::string path = []
    {
        const auto preset = file.getFile().getFullPathName().toStdString();
        HostedProject::checkBundleAndSavePreset (kaldro5::hosting::builtBundlePath(), preset);
        return preset;
    }();

    return path;
}
