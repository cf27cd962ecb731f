/*
 * Turns a loaded VST3 module into a connected instrument: it picks an audio class, has a provider
 * create the component and its controller, and keeps the interfaces the rest of the class works
 * through. Creation gives either a complete instrument or an error text, so a caller finds
 * component and controller both set or, after release, both null. Teardown starts at the audio
 * side and ends with the provider, whether it comes from release or from the destructor.
 */
#include "kaldro5/hosting/HostedInstrument.h"

#include "ClassInfos.h"
#include "ComponentHandler.h"

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/eventlist.h"
#include "public.sdk/source/vst/hosting/parameterchanges.h"
#include "public.sdk/source/vst/hosting/plugprovider.h"
#include "public.sdk/source/vst/hosting/processdata.h"

#include <algorithm>
#include <iostream>

namespace kaldro5::hosting
{

using namespace Steinberg;

namespace
{

constexpr auto audioModuleCategory = kVstAudioEffectClass;

/** The SDK's PlugProvider, initialising the plug-in with the module's own application object rather
    than the one process-wide context it otherwise looks up, so that modules never share one.
*/
class InstrumentProvider final : public Vst::PlugProvider
{
public:
    InstrumentProvider (const PluginFactory& factory, ClassInfo info) : PlugProvider (factory, std::move (info), true)
    {
        // The provider explains its failures on a stream of its own; a tool's standard output is for
        // its results.
        [[maybe_unused]] static const auto reasonsOnStandardError = (setErrorStream (&std::cerr), true);
    }

    // Hands the caller's context to setupPlugin, which creates both halves, initialises them with
    // it and connects them; false means that one of these steps failed.
    bool initialize (FUnknown* hostContext) { return setupPlugin (hostContext); }
};

} // namespace

std::unique_ptr<HostedInstrument> HostedInstrument::create (std::shared_ptr<HostedModule> module, std::string& error)
{
    error.clear();

    if (module == nullptr)
    {
        error = "no module";
        return nullptr;
    }

    const auto classes = module->getPluginFactory().classInfos();
    // The first class of the category wins; a module with several audio classes has its later ones
    // ignored.
    const auto audioModule =
        std::find_if (classes.begin(), classes.end(),
                      [] (const VST3::Hosting::ClassInfo& c) { return c.category() == audioModuleCategory; });

    if (audioModule == classes.end())
    {
        error = "the module has no class of category \"" + std::string (audioModuleCategory) + "\"";
        return nullptr;
    }

    // The iterator points into the local list of classes, not into the module, so it stays valid
    // after the module pointer has moved.
    std::unique_ptr<HostedInstrument> instrument (new HostedInstrument (std::move (module)));

    if (! instrument->createAndConnect (*audioModule))
    {
        // The text is copied out first, because the instrument dies on return and its destructor
        // undoes whatever was already created.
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

// Returns false so that a failing method can store its reason and leave in one statement. A later
// success does not reset the text, so it means something only right after a failure.
bool HostedInstrument::fail (std::string reason)
{
    lastError = std::move (reason);
    return false;
}

bool HostedInstrument::createAndConnect (const VST3::Hosting::ClassInfo& info)
{
    classDescription = describeClass (info);
    auto created = owned (new InstrumentProvider (module->getPluginFactory(), info));
    provider = created.get();

    if (! created->initialize (module->getHostContext()))
        return fail ("the component \"" + info.name()
                     + "\" and its controller could not be created, "
                       "initialised and connected");

    component = provider->getComponentPtr();
    controller = provider->getControllerPtr();
    audioProcessor = FUnknownPtr<Vst::IAudioProcessor> (component);

    if (controller == nullptr)
        return fail ("the component \"" + info.name() + "\" has no edit controller");

    if (audioProcessor == nullptr)
        return fail ("the component does not implement IAudioProcessor");

    controller->setComponentHandler (componentHandler);
    controller2 = FUnknownPtr<Vst::IEditController2> (controller);
    unitInfo = FUnknownPtr<Vst::IUnitInfo> (controller);
    midiMapping = FUnknownPtr<Vst::IMidiMapping> (controller);

    return syncControllerWithComponentState();
}

bool HostedInstrument::syncControllerWithComponentState()
{
    auto stream = owned (new MemoryStream());

    if (component->getState (stream) != kResultOk)
        return fail ("the component did not give its state");

    // Writing left the position at the end of the stream; without the rewind the controller would
    // find nothing to read.
    stream->seek (0, IBStream::kIBSeekSet, nullptr);

    if (controller->setComponentState (stream) != kResultOk)
        return fail ("the controller refused the component's state");

    return true;
}

// Processing stops while the interfaces are still held, and they are dropped before the provider
// that created their objects. Calls on the plug-in are guarded by null tests, so the destructor
// can run this again after an explicit release.
void HostedInstrument::release()
{
    stopProcessing();

    if (controller != nullptr)
        controller->setComponentHandler (nullptr);

    midiMapping = nullptr;
    unitInfo = nullptr;
    controller2 = nullptr;
    controller = nullptr;
    audioProcessor = nullptr;
    component = nullptr;

    // Disconnects and terminates both halves, then lets them go.
    provider = nullptr;
    processData->unprepare();
}

const TUID& HostedInstrument::classId() const noexcept
{
    // The reference points into classDescription, which release leaves alone, so the id can still
    // be read afterwards.
    return *reinterpret_cast<const TUID*> (classDescription.classId.data());
}

// The pointer is borrowed: it is null once the instrument is released, and a caller that keeps it
// longer must hold a reference of its own.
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

// Null also on a live instrument whose controller lacks this interface, as with the unit and MIDI
// mapping getters below.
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
