/*
 * Passes the hosting library's bundle path and load errors on to JUCE and GoogleTest.
 */
#include "BundleLoading.h"

#include <kaldro5/hosting/BuiltBundle.h>

#include <gtest/gtest.h>

namespace moduletests
{
juce::File builtBundle()
{
    return juce::File (kaldro5::hosting::builtBundlePath());
}

std::shared_ptr<kaldro5::hosting::HostedModule> loadModule (const juce::File& bundle)
{
    std::string error;
    auto module = kaldro5::hosting::HostedModule::load (bundle.getFullPathName().toStdString(), error);
    // EXPECT does not return, so a null module still reaches the caller.
    EXPECT_NE (module, nullptr) << bundle.getFullPathName() << ": " << error;
    return module;
}
} // namespace moduletests
