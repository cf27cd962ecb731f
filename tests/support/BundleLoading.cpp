#include "BundleLoading.h"

#include <gtest/gtest.h>

namespace moduletests
{
juce::File builtBundle()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("KALDRO5_VST3", KALDRO5_VST3));
}

std::shared_ptr<kaldro5::hosting::HostedModule> loadModule (const juce::File& bundle)
{
    std::string error;
    auto module = kaldro5::hosting::HostedModule::load (bundle.getFullPathName().toStdString(), error);
    EXPECT_NE (module, nullptr) << bundle.getFullPathName() << ": " << error;
    return module;
}
} // namespace moduletests
