/*
 * Sets up paths that cannot be loaded as bundles and checks that loading each one returns null
 * with an error text containing the expected reason. Creating an instrument from a null module
 * must likewise return null and leave a message.
 */
#include <kaldro5/hosting/HostedInstrument.h>
#include <kaldro5/hosting/HostedModule.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/utsname.h>

namespace kaldro5::moduletests
{

namespace
{

namespace fs = std::filesystem;

fs::path makeScratchDirectory()
{
    // The process id keeps parallel runs apart, and the removal below clears leftovers from an
    // earlier run that had the same id.
    auto directory = fs::path (::testing::TempDir()) / ("kaldro5-load-" + std::to_string (::getpid()));
    fs::remove_all (directory);
    fs::create_directories (directory);
    return directory;
}

void writeFile (const fs::path& file, const std::string& contents)
{
    // An ofstream does not create folders, so without this the nested broken.so would silently not
    // be written.
    fs::create_directories (file.parent_path());
    std::ofstream (file) << contents;
}

} // namespace

TEST (HostedModuleLoading, SaysWhyABundleCannotBeLoaded)
{
    const auto scratch = makeScratchDirectory();

    utsname machine {};
    uname (&machine);
    // On an x86_64 machine this gives "x86_64-linux". The fake library must lie in that folder for
    // the case to get past the bundle layout to the library itself.
    const auto architecture = std::string (machine.machine) + "-linux";

    writeFile (scratch / "plain-file.vst3", "not a bundle");
    fs::create_directories (scratch / "empty.vst3");
    writeFile (scratch / "broken.vst3" / "Contents" / architecture / "broken.so", "not a library");

    struct Case
    {
        fs::path path;
        const char* reason;
    };

    const Case cases[] = { { scratch / "missing.vst3", "no such file" },
                           { scratch / "plain-file.vst3", "not a VST3 module" },
                           { scratch / "empty.vst3", "not a VST3 module" },
                           { scratch / "broken.vst3", "cannot load" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path.string());
        // A new string for each case, so an earlier message cannot satisfy the search below.
        std::string error;
        EXPECT_EQ (hosting::HostedModule::load (c.path.string(), error), nullptr);
        EXPECT_NE (error.find (c.reason), std::string::npos) << error;
    }

    std::string error;
    EXPECT_EQ (hosting::HostedInstrument::create (nullptr, error), nullptr);
    EXPECT_FALSE (error.empty());

    fs::remove_all (scratch);
}

} // namespace kaldro5::moduletests
