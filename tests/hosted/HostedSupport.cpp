#include "HostedSupport.h"

#include <gtest/gtest.h>

namespace hostedtests
{
ScratchInstall::ScratchInstall()
    : bundleCopy (scratch.file ("plugins/KALDRO5 Vessmor.vst3")),
      previousDirectory (juce::File::getCurrentWorkingDirectory())
{
    EXPECT_TRUE (moduletests::builtBundle().isDirectory()) << "set KALDRO5_VST3 to the built bundle";
    EXPECT_TRUE (moduletests::builtBundle().copyDirectoryTo (bundleCopy));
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
    return moduletests::loadModule (bundleCopy);
}
} // namespace hostedtests
