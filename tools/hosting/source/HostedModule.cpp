/*
 * Loads a VST3 bundle on Linux and describes its factory and classes as plain data. Loading runs
 * in stages: the path is normalised, the bundle's layout is checked, the SDK opens the library,
 * and the factory's newer interfaces are queried from the first one. The host context is handed
 * over last, before a caller can see the module. Class descriptions then come by two routes, the
 * raw structures of the newer factory interfaces and the SDK's own wrapper, and both end in the
 * same ClassDescription so that they can be compared.
 */
#include "kaldro5/hosting/HostedModule.h"

#include "ClassInfos.h"
#include "StringConversion.h"

#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "public.sdk/source/vst/hosting/module.h"

#include <algorithm>
#include <filesystem>
#include <sys/utsname.h>

namespace kaldro5::hosting
{

namespace
{

// The SDK's loader reports "not a module directory" for every malformed bundle; naming the library it
// expected saves a look at its source when a build puts the binary somewhere else.
std::string describeBundleProblem (const std::filesystem::path& bundle)
{
    namespace fs = std::filesystem;

    // The overloads taking an error_code return false on failure instead of throwing, so a path
    // that cannot be examined ends in one of the messages below.
    std::error_code ec;

    if (! fs::exists (bundle, ec))
        return "no such file: " + bundle.string();

    if (! fs::is_directory (bundle, ec))
        return "not a VST3 module (a .vst3 bundle is a directory): " + bundle.string();

    utsname machine {};
    uname (&machine);

    // For /x/Foo.vst3 on an x86_64 machine this gives /x/Foo.vst3/Contents/x86_64-linux/Foo.so.
    // The suffix is appended with += because / would start a new path component.
    auto library = bundle / "Contents" / (std::string (machine.machine) + "-linux") / bundle.stem();
    library += ".so";

    if (! fs::is_regular_file (library, ec))
        return "not a VST3 module (missing " + library.string() + ")";

    // An empty string means that no problem was found; load() tests for exactly that.
    return {};
}

// The raw structures, read field by field, for the comparison of what old and new hosts are told.
template<typename Info>
ClassDescription describeFields (const Info& info)
{
    ClassDescription description;
    // The class ID is copied as raw bytes. The text fields below go through textFromField, whose
    // overloads pick narrow or UTF-16 reading from each field's type, so one template serves both
    // structures.
    std::copy (std::begin (info.cid), std::end (info.cid), description.classId.begin());
    description.cardinality = info.cardinality;
    description.category = textFromField (info.category);
    description.name = textFromField (info.name);
    description.classFlags = info.classFlags;
    description.subCategories = textFromField (info.subCategories);
    description.vendor = textFromField (info.vendor);
    description.version = textFromField (info.version);
    description.sdkVersion = textFromField (info.sdkVersion);
    return description;
}

// Info has to be named by the caller, while the factory and getter types are deduced. A null
// factory, meaning the plug-in lacks that interface, gives an empty list.
template<typename Info, typename Factory, typename Getter>
std::vector<ClassDescription> collectClassInfos (Factory* factory, Getter getter)
{
    std::vector<ClassDescription> result;

    if (factory == nullptr)
        return result;

    for (Steinberg::int32 i = 0, n = factory->countClasses(); i < n; ++i)
    {
        // A fresh zeroed structure for each class keeps one class's text from showing up in the
        // next when a plug-in leaves fields unset.
        Info info {};

        // Classes whose getter does not return kResultOk are left out, so a position in the result
        // need not equal the factory's class index.
        if ((factory->*getter) (i, &info) == Steinberg::kResultOk)
            result.push_back (describeFields (info));
    }

    return result;
}

} // namespace

ClassDescription describeClass (const VST3::Hosting::ClassInfo& info)
{
    ClassDescription description;
    // The size of classId sets how many bytes are read from the SDK's ID.
    std::copy (info.ID().data(), info.ID().data() + description.classId.size(), description.classId.begin());
    description.cardinality = info.cardinality();
    description.category = info.category();
    description.name = info.name();
    description.classFlags = info.classFlags();
    description.subCategories = info.subCategoriesString();
    description.vendor = info.vendor();
    description.version = info.version();
    description.sdkVersion = info.sdkVersion();
    return description;
}

HostedModule::HostedModule() = default;

HostedModule::~HostedModule()
{
    // Interfaces obtained from the library go before the library itself is unloaded.
    factory3 = nullptr;
    factory2 = nullptr;
    factory = nullptr;
    module.reset();
    hostApplication.reset();
}

std::shared_ptr<HostedModule> HostedModule::load (const std::string& requestedPath, std::string& error)
{
    error.clear();

    // The loader derives the library's name from the bundle's, which "..", "." or a trailing separator
    // would hide (build systems like to hand out ".../Contents/x86_64-linux/../..").
    std::error_code ec;
    auto bundlePath = std::filesystem::absolute (requestedPath, ec).lexically_normal().string();

    if (ec)
        bundlePath = requestedPath;

    // Normalising ".../Foo.vst3/Contents/x86_64-linux/../.." leaves ".../Foo.vst3/", whose stem
    // would be empty. The size test keeps the root path "/" intact.
    while (bundlePath.size() > 1 && bundlePath.back() == '/')
        bundlePath.pop_back();

    if (auto problem = describeBundleProblem (bundlePath); ! problem.empty())
    {
        error = problem;
        return nullptr;
    }

    std::string loaderError;
    auto loaded = VST3::Hosting::Module::create (bundlePath, loaderError);

    if (loaded == nullptr)
    {
        error = "cannot load " + bundlePath + ": " + (loaderError.empty() ? "unknown reason" : loaderError);
        return nullptr;
    }

    auto pluginFactory = loaded->getFactory().get();

    if (pluginFactory == nullptr)
    {
        error = "no plug-in factory in " + bundlePath;
        return nullptr;
    }

    std::shared_ptr<HostedModule> hosted (new HostedModule());
    hosted->hostApplication = std::make_unique<Steinberg::Vst::HostApplication>();
    hosted->module = std::move (loaded);
    hosted->factory = pluginFactory;
    // FUnknownPtr asks the factory for the interface and stays null if it is not supported. That
    // is no reason to fail: the matching class list is simply empty.
    hosted->factory2 = Steinberg::FUnknownPtr<Steinberg::IPluginFactory2> (pluginFactory);
    hosted->factory3 = Steinberg::FUnknownPtr<Steinberg::IPluginFactory3> (pluginFactory);
    hosted->path = bundlePath;

    // A host hands its application object to the factory before creating anything from it.
    hosted->module->getFactory().setHostContext (hosted->getHostContext());

    return hosted;
}

const VST3::Hosting::PluginFactory& HostedModule::getPluginFactory() const noexcept
{
    return module->getFactory();
}

Steinberg::IPluginFactory* HostedModule::getFactory() const noexcept
{
    return factory;
}

Steinberg::IPluginFactory2* HostedModule::getFactory2() const noexcept
{
    return factory2;
}

Steinberg::IPluginFactory3* HostedModule::getFactory3() const noexcept
{
    return factory3;
}

Steinberg::FUnknown* HostedModule::getHostContext() const noexcept
{
    // The pointer still belongs to this object, so it must not be used after the HostedModule is
    // gone.
    return static_cast<Steinberg::Vst::IHostApplication*> (hostApplication.get());
}

std::optional<FactoryDescription> HostedModule::getFactoryInfo() const
{
    const auto info = getPluginFactory().info();
    // The optional is filled on every call, even when the plug-in left its texts empty.
    return FactoryDescription { info.vendor(), info.url(), info.email(), info.flags() };
}

int HostedModule::getClassCount() const
{
    return static_cast<int> (getPluginFactory().classCount());
}

std::vector<ClassDescription> HostedModule::getClassInfos2() const
{
    return collectClassInfos<Steinberg::PClassInfo2> (factory2.get(), &Steinberg::IPluginFactory2::getClassInfo2);
}

std::vector<ClassDescription> HostedModule::getClassInfosUnicode() const
{
    return collectClassInfos<Steinberg::PClassInfoW> (factory3.get(), &Steinberg::IPluginFactory3::getClassInfoUnicode);
}

std::vector<ClassDescription> HostedModule::getClassInfos() const
{
    std::vector<ClassDescription> result;

    for (const auto& info : getPluginFactory().classInfos())
        result.push_back (describeClass (info));

    return result;
}

} // namespace kaldro5::hosting
