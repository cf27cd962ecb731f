#pragma once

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
        silent, and quick to open), and saves its state as a VST3 preset, for handing to a fresh process.
    */
    static void checkBundleAndSavePreset (const std::string& bundlePath, const std::string& presetPath);

    void loadModule (const std::string& bundlePath);

    /** Adds an instance restored from a .vstpreset, or a fresh one when presetPath is empty. */
    void addInstance (const std::string& presetPath);

    /** Releases every instance, keeping the module loaded. */
    void closeInstances();

    /** Releases every instance, then the module. */
    void close();

private:
    std::shared_ptr<kaldro5::hosting::HostedModule> module;
    std::vector<std::unique_ptr<kaldro5::hosting::HostedInstrument>> instances;
};
