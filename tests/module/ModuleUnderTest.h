#pragma once

#include <kaldro5/hosting/HostedInstrument.h>
#include <kaldro5/hosting/HostedModule.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kaldro5::moduletests
{

/** The bundle these tests load: the first argument left after GoogleTest's own, else the one
    hosting::builtBundlePath() names.
*/
void setModulePath (std::string path);
const std::string& getModulePath();

/** Loads the module and one instrument once for the whole suite, as scanning it in a host would;
    tests that change the instrument's setup create their own from the shared module.
*/
class ModuleTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    void SetUp() override;

    static std::shared_ptr<hosting::HostedModule> module;
    static std::unique_ptr<hosting::HostedInstrument> instrument;
    static std::string loadError;
};

} // namespace kaldro5::moduletests
