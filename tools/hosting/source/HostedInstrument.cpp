#include "kaldro5/hosting/HostedInstrument.h"

#include "ComponentHandler.h"

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/connectionproxy.h"
#include "public.sdk/source/vst/hosting/eventlist.h"
#include "public.sdk/source/vst/hosting/parameterchanges.h"
#include "public.sdk/source/vst/hosting/processdata.h"

#include "pluginterfaces/vst/ivstmessage.h"

#include <algorithm>

namespace kaldro5::hosting
{

using namespace Steinberg;

namespace
{

constexpr auto audioModuleCategory = kVstAudioEffectClass;

template <typename Interface>
IPtr<Interface> createFromFactory (IPluginFactory& factory, const TUID classId)
{
    Interface* object = nullptr;

    if (factory.createInstance (classId, Interface::iid, reinterpret_cast<void**> (&object)) != kResultOk)
        return nullptr;

    return owned (object);
}

} // namespace

std::unique_ptr<HostedInstrument> HostedInstrument::create (std::shared_ptr<HostedModule> module,
                                                            std::string& error)
{
    error.clear();

    if (module == nullptr)
    {
        error = "no module";
        return nullptr;
    }

    const auto classes = module->getClassInfos();
    const auto audioModule = std::find_if (classes.begin(), classes.end(), [] (const ClassDescription& c)
    {
        return c.category == audioModuleCategory;
    });

    if (audioModule == classes.end())
    {
        error = "the module has no class of category \"" + std::string (audioModuleCategory) + "\"";
        return nullptr;
    }

    std::unique_ptr<HostedInstrument> instrument (new HostedInstrument (std::move (module)));

    if (! instrument->createAndConnect (*audioModule))
    {
        error = instrument->getLastError();
        return nullptr;
    }

    return instrument;
}

HostedInstrument::HostedInstrument (std::shared_ptr<HostedModule> hostedModule)
    : module (std::move (hostedModule)),
      componentHandler (owned (new ComponentHandler())),
      processData (std::make_unique<Vst::HostProcessData>()),
      inputEvents (owned (new Vst::EventList())),
      inputChanges (owned (new Vst::ParameterChanges())),
      outputChanges (owned (new Vst::ParameterChanges()))
{
}

HostedInstrument::~HostedInstrument()
{
    release();
}

bool HostedInstrument::fail (std::string reason)
{
    lastError = std::move (reason);
    return false;
}

bool HostedInstrument::createAndConnect (const ClassDescription& description)
{
    classDescription = description;
    auto& factory = *module->getFactory();
    auto* context = module->getHostContext();

    component = createFromFactory<Vst::IComponent> (factory, reinterpret_cast<const char*> (description.classId.data()));

    if (component == nullptr)
        return fail ("the factory did not create the component \"" + description.name + "\"");

    if (component->initialize (context) != kResultOk)
        return fail ("the component \"" + description.name + "\" failed to initialise");

    componentInitialised = true;

    audioProcessor = FUnknownPtr<Vst::IAudioProcessor> (component);

    if (audioProcessor == nullptr)
        return fail ("the component does not implement IAudioProcessor");

    TUID controllerId {};

    if (component->getControllerClassId (controllerId) != kResultOk)
        return fail ("the component names no controller class");

    controller = createFromFactory<Vst::IEditController> (factory, controllerId);

    if (controller == nullptr)
        return fail ("the factory did not create the component's controller");

    if (controller->initialize (context) != kResultOk)
        return fail ("the controller failed to initialise");

    controllerInitialised = true;
    controller->setComponentHandler (componentHandler);

    controller2 = FUnknownPtr<Vst::IEditController2> (controller);
    unitInfo = FUnknownPtr<Vst::IUnitInfo> (controller);
    midiMapping = FUnknownPtr<Vst::IMidiMapping> (controller);

    // The two halves talk through proxies, never directly, so that messages cross only where a host
    // allows them to.
    FUnknownPtr<Vst::IConnectionPoint> componentPoint (component);
    FUnknownPtr<Vst::IConnectionPoint> controllerPoint (controller);

    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentConnection = owned (new Vst::ConnectionProxy (componentPoint));
        controllerConnection = owned (new Vst::ConnectionProxy (controllerPoint));

        if (componentConnection->connect (controllerPoint) != kResultTrue
            || controllerConnection->connect (componentPoint) != kResultTrue)
            return fail ("connecting the component and the controller failed");
    }

    return syncControllerWithComponentState();
}

bool HostedInstrument::syncControllerWithComponentState()
{
    auto stream = owned (new MemoryStream());

    if (component->getState (stream) != kResultOk)
        return fail ("the component did not give its state");

    stream->seek (0, IBStream::kIBSeekSet, nullptr);

    if (controller->setComponentState (stream) != kResultOk)
        return fail ("the controller refused the component's state");

    return true;
}

void HostedInstrument::release()
{
    stopProcessing();

    if (componentConnection != nullptr)
        componentConnection->disconnect();

    if (controllerConnection != nullptr)
        controllerConnection->disconnect();

    componentConnection = nullptr;
    controllerConnection = nullptr;

    // The reverse of creation: the controller, created from the component's word, goes first.
    if (controller != nullptr)
        controller->setComponentHandler (nullptr);

    if (controllerInitialised)
        controller->terminate();

    if (componentInitialised)
        component->terminate();

    controllerInitialised = false;
    componentInitialised = false;

    midiMapping = nullptr;
    unitInfo = nullptr;
    controller2 = nullptr;
    controller = nullptr;
    audioProcessor = nullptr;
    component = nullptr;
    processData->unprepare();
}

Vst::IComponent* HostedInstrument::getComponent() const noexcept
{
    return component;
}

Vst::IAudioProcessor* HostedInstrument::getAudioProcessor() const noexcept
{
    return audioProcessor;
}

Vst::IEditController* HostedInstrument::getEditController() const noexcept
{
    return controller;
}

Vst::IEditController2* HostedInstrument::getEditController2() const noexcept
{
    return controller2;
}

Vst::IUnitInfo* HostedInstrument::getUnitInfo() const noexcept
{
    return unitInfo;
}

Vst::IMidiMapping* HostedInstrument::getMidiMapping() const noexcept
{
    return midiMapping;
}

} // namespace kaldro5::hosting
