#pragma once

#include "ModuleDescriptions.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace VST3::Hosting
{
class Module;
class PluginFactory;
} // namespace VST3::Hosting

namespace Steinberg::Vst
{
class HostApplication;
}

namespace kaldro5::hosting
{

/** A loaded .vst3 bundle and its plug-in factory.

    The module stays loaded for as long as anything (the caller or an instrument created from it) holds
    the shared pointer, because unloading the library while one of its objects lives would leave that
    object's code unmapped.
*/
class HostedModule
{
public:
    /** Loads a bundle; on failure returns null and says why in error. */
    static std::shared_ptr<HostedModule> load (const std::string& bundlePath, std::string& error);

    ~HostedModule();

    HostedModule (const HostedModule&) = delete;
    HostedModule& operator= (const HostedModule&) = delete;

    const std::string& getPath() const noexcept { return path; }

    /** The SDK's view of the factory: class list, factory info, instance creation. */
    const VST3::Hosting::PluginFactory& getPluginFactory() const noexcept;

    Steinberg::IPluginFactory* getFactory() const noexcept;
    Steinberg::IPluginFactory2* getFactory2() const noexcept; // null if the module lacks it
    Steinberg::IPluginFactory3* getFactory3() const noexcept; // null if the module lacks it

    /** The application object every instance is initialised with; its lifetime is the module's. */
    Steinberg::FUnknown* getHostContext() const noexcept;

    std::optional<FactoryDescription> getFactoryInfo() const;

    int getClassCount() const;

    /** The class list as IPluginFactory2::getClassInfo2 gives it, read field by field (empty without
        IPluginFactory2). With getClassInfosUnicode, for checking that old and new hosts see the same.
    */
    std::vector<ClassDescription> getClassInfos2() const;

    /** The class list as IPluginFactory3::getClassInfoUnicode gives it (empty without IPluginFactory3). */
    std::vector<ClassDescription> getClassInfosUnicode() const;

    /** The richest class list the factory offers (unicode, else version 2, else the plain one), as the
        SDK's PluginFactory reads it.
    */
    std::vector<ClassDescription> getClassInfos() const;

private:
    HostedModule();

    // Declaration order is teardown order in reverse: the factory interfaces go before the library
    // that implements them, and the application object outlives the library that may still refer to it.
    // The SDK's application object ignores reference counting, so it is owned here outright.
    std::unique_ptr<Steinberg::Vst::HostApplication> hostApplication;
    std::shared_ptr<VST3::Hosting::Module> module;
    Steinberg::IPtr<Steinberg::IPluginFactory> factory;
    Steinberg::IPtr<Steinberg::IPluginFactory2> factory2;
    Steinberg::IPtr<Steinberg::IPluginFactory3> factory3;
    std::string path;
};

} // namespace kaldro5::hosting
