#include "ProjectStateFile.h"

#include "HostedProject.h"

#include <kaldro5/hosting/BuiltBundle.h>

#include <juce_core/juce_core.h>

const std::string& getProjectStateFile()
{
    static const juce::TemporaryFile file (".kaldro5state");
    static const std::string path = []
    {
        const auto state = HostedProject::checkBundleAndSaveState (kaldro5::hosting::builtBundlePath());
        HostedProject::writeStateFile (state, file.getFile().getFullPathName().toStdString());
        return file.getFile().getFullPathName().toStdString();
    }();

    return path;
}
