#include "kaldro5/hosting/HostedModule.h"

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

    std::error_code ec;

    if (! fs::exists (bundle, ec))
        return "no such file: " + bundle.string();

    if (! fs::is_directory (bundle, ec))
        return "not a VST3 module (a .vst3 bundle is a directory): " + bundle.string();

    utsname machine {};
    uname (&machine);

    auto library = bundle / "Contents" / (std::string (machine.machine) + "-linux") / bundle.stem();
    library += ".so";

    if (! fs::is_regular_file (library, ec))
        return "not a VST3 module (missing " + library.string() + ")";

    return {};
}

template <typename Info>
ClassDescription describeCommon (const Info& info)
{
    ClassDescription description;
    std::copy (std::begin (info.cid), std::end (info.cid), description.classId.begin());
    description.cardinality = info.cardinality;
    description.category = textFromField (info.category);
    description.name = textFromField (info.name);
    return description;
}

ClassDescription describe (const Steinberg::PClassInfo& info)
{
    return describeCommon (info);
}

ClassDescription describe (const Steinberg::PClassInfo2& info)
{
    auto description = describeCommon (info);
    description.classFlags = info.classFlags;
    description.subCategories = textFromField (info.subCategories);
    description.vendor = textFromField (info.vendor);
    description.version = textFromField (info.version);
    description.sdkVersion = textFromField (info.sdkVersion);
    return description;
}

ClassDescription describe (const Steinberg::PClassInfoW& info)
{
    auto description = describeCommon (info);
    description.classFlags = info.classFlags;
    description.subCategories = textFromField (info.subCategories);
    description.vendor = textFromField (info.vendor);
    description.version = textFromField (info.version);
    description.sdkVersion = textFromField (info.sdkVersion);
    return description;
}

template <typename Info, typename Factory, typename Getter>
std::vector<ClassDescription> collectClassInfos (Factory* factory, Getter getter)
{
    std::vector<ClassDescription> result;

    if (factory == nullptr)
        return result;

    for (Steinberg::int32 i = 0, n = factory->countClasses(); i < n; ++i)
    {
        Info info {};

        if ((factory->*getter) (i, &info) == Steinberg::kResultOk)
            result.push_back (describe (info));
    }

    return result;
}

} // namespace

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
    hosted->factory2 = Steinberg::FUnknownPtr<Steinberg::IPluginFactory2> (pluginFactory);
    hosted->factory3 = Steinberg::FUnknownPtr<Steinberg::IPluginFactory3> (pluginFactory);
    hosted->path = bundlePath;

    // A host hands its application object to the factory before creating anything from it.
    if (hosted->factory3 != nullptr)
        hosted->factory3->setHostContext (hosted->getHostContext());

    return hosted;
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
    return static_cast<Steinberg::Vst::IHostApplication*> (hostApplication.get());
}

std::optional<FactoryDescription> HostedModule::getFactoryInfo() const
{
    Steinberg::PFactoryInfo info {};

    if (factory->getFactoryInfo (&info) != Steinberg::kResultOk)
        return std::nullopt;

    return FactoryDescription { textFromField (info.vendor), textFromField (info.url),
                                textFromField (info.email), info.flags };
}

int HostedModule::getClassCount() const
{
    return factory->countClasses();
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
    if (factory3 != nullptr)
        return getClassInfosUnicode();

    if (factory2 != nullptr)
        return getClassInfos2();

    return collectClassInfos<Steinberg::PClassInfo> (factory.get(), &Steinberg::IPluginFactory::getClassInfo);
}

} // namespace kaldro5::hosting
