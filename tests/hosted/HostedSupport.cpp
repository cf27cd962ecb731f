#include "HostedSupport.h"

#include <gtest/gtest.h>

namespace hostedtests
{
juce::File builtBundle()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("KALDRO5_VST3", {}));
}

std::shared_ptr<kaldro5::hosting::HostedModule> loadBuiltModule()
{
    std::string error;
    auto module = kaldro5::hosting::HostedModule::load (builtBundle().getFullPathName().toStdString(), error);
    EXPECT_NE (module, nullptr) << error << " (set KALDRO5_VST3 to the built bundle)";
    return module;
}

ScratchInstall::ScratchInstall()
    : bundleCopy (scratch.file ("plugins/KALDRO5 Vessmor.vst3")),
      previousDirectory (juce::File::getCurrentWorkingDirectory())
{
    EXPECT_TRUE (builtBundle().isDirectory()) << "set KALDRO5_VST3 to the built bundle";
    EXPECT_TRUE (builtBundle().copyDirectoryTo (bundleCopy));
    bundleCopy.getChildFile ("Contents/Resources/KALDRO5").deleteRecursively();

    bankFolder().createDirectory();
    scratch.file ("session").setAsCurrentWorkingDirectory();
}

ScratchInstall::~ScratchInstall()
{
    previousDirectory.setAsCurrentWorkingDirectory();
}

std::shared_ptr<kaldro5::hosting::HostedModule> ScratchInstall::loadModule() const
{
    std::string error;
    auto module = kaldro5::hosting::HostedModule::load (bundleCopy.getFullPathName().toStdString(), error);
    EXPECT_NE (module, nullptr) << error;
    return module;
}
} // namespace hostedtests
