#pragma once

#include <kaldro5/hosting/InstrumentTypes.h>

#include <memory>
#include <string>
#include <vector>

namespace kaldro5::hosting
{
class HostedInstrument;
class HostedModule;
} // namespace kaldro5::hosting

/** Instances of the built module opened as a host opens a project: the module loaded, then each instance
    created, set up for processing and given the project's saved state.

    Kept free of the framework (its own small library), so the SDK's headers are seen only through the
    test host's include paths.
*/
class HostedProject
{
public:
    HostedProject();
    ~HostedProject();

    /** Opens one instance, stops the run unless it plays the bank audibly (a module that found no bank is
        silent, and quick to open), and returns the state a project would save for it.
    */
    static kaldro5::hosting::InstrumentState checkBundleAndSaveState (const std::string& bundlePath);

    /** A saved state in a file, for handing to a fresh process. */
    static void writeStateFile (const kaldro5::hosting::InstrumentState&, const std::string& path);
    static kaldro5::hosting::InstrumentState readStateFile (const std::string& path);

    void loadModule (const std::string& bundlePath);
    void addInstance (const kaldro5::hosting::InstrumentState& savedState);

    /** Releases every instance, then the module. */
    void close();

private:
    std::shared_ptr<kaldro5::hosting::HostedModule> module;
    std::vector<std::unique_ptr<kaldro5::hosting::HostedInstrument>> instances;
};
