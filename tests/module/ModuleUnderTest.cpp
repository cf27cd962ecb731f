/*
 * Holds the bundle path and the module and instrument shared by the suite. The path must be set
 * before the suite starts; set-up then loads the module and creates the instrument from it,
 * keeping the error for the tests to report.
 */
#include "ModuleUnderTest.h"

namespace kaldro5::moduletests
{

namespace
{

std::string& modulePath()
{
    static std::string path;
    return path;
}

} // namespace

void setModulePath (std::string path)
{
    modulePath() = std::move (path);
}

const std::string& getModulePath()
{
    return modulePath();
}

std::shared_ptr<hosting::HostedModule> ModuleTest::module;
std::unique_ptr<hosting::HostedInstrument> ModuleTest::instrument;
std::string ModuleTest::loadError;

void ModuleTest::SetUpTestSuite()
{
    loadError.clear();

    if (getModulePath().empty())
    {
        loadError = "no module given: pass the .vst3 bundle as an argument or in KALDRO5_VST3";
        return;
    }

    module = hosting::HostedModule::load (getModulePath(), loadError);

    if (module != nullptr)
        instrument = hosting::HostedInstrument::create (module, loadError);
}

void ModuleTest::TearDownTestSuite()
{
    // The instrument goes first because it was created from the module.
    instrument.reset();
    module.reset();
}

void ModuleTest::SetUp()
{
    // A fatal failure here keeps the test body from running without an instrument.
    ASSERT_NE (instrument, nullptr) << loadError;
}

} // namespace kaldro5::moduletests
