#pragma once

#include "HostedModule.h"
#include "InstrumentTypes.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/ivstunits.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Steinberg::Vst
{
class EventList;
class HostProcessData;
class ParameterChanges;
class PlugProvider;
} // namespace Steinberg::Vst

namespace VST3::Hosting
{
class ClassInfo;
}

namespace kaldro5::hosting
{

class ComponentHandler;

/** One instance of a module's instrument, driven the way a VST3 host drives it: component and edit
    controller created, initialised and connected through proxies by the SDK's PlugProvider, kept in
    step on every parameter change, and disconnected and terminated by it again.

    Calls are expected from one thread at a time (the host's), as the plug-in may assume. Failures are
    reported by the return value, with the reason in getLastError().
*/
class HostedInstrument
{
public:
    /** Creates the module's first "Audio Module Class" and its controller; null with a reason on failure. */
    static std::unique_ptr<HostedInstrument> create (std::shared_ptr<HostedModule> module, std::string& error);

    ~HostedInstrument();

    HostedInstrument (const HostedInstrument&) = delete;
    HostedInstrument& operator= (const HostedInstrument&) = delete;

    /** Stops processing, disconnects and terminates both halves. Safe to call more than once. */
    void release();

    const std::string& getLastError() const noexcept { return lastError; }
    const ClassDescription& getClassDescription() const noexcept { return classDescription; }
    const std::shared_ptr<HostedModule>& getModule() const noexcept { return module; }

    //==============================================================================
    Steinberg::Vst::IComponent* getComponent() const noexcept;
    Steinberg::Vst::IAudioProcessor* getAudioProcessor() const noexcept;
    Steinberg::Vst::IEditController* getEditController() const noexcept;
    Steinberg::Vst::IEditController2* getEditController2() const noexcept; // null if not offered
    Steinberg::Vst::IUnitInfo* getUnitInfo() const noexcept;               // null if not offered
    Steinberg::Vst::IMidiMapping* getMidiMapping() const noexcept;         // null if not offered

    //==============================================================================
    int getBusCount (Steinberg::Vst::MediaType, Steinberg::Vst::BusDirection) const;
    std::optional<BusDescription> getBusInfo (Steinberg::Vst::MediaType, Steinberg::Vst::BusDirection, int index) const;

    /** Offers the plug-in one main output of the given arrangement and no inputs; true if it accepts. */
    bool setOutputArrangement (Steinberg::Vst::SpeakerArrangement);
    std::optional<Steinberg::Vst::SpeakerArrangement> getOutputArrangement (int busIndex = 0) const;

    //==============================================================================
    /** How the host runs the blocks: as they are played (realtime) or as fast as it can, for an export
        (offline).
    */
    enum class ProcessMode
    {
        realtime,
        offline
    };

    /** Arranges the main output as mono or stereo, activates the buses a host uses (main audio output,
        main event input), then sets up 32-bit processing in the given mode and starts it. Stops first if
        the instrument was already processing.

        Offline unless asked otherwise: this host hands over blocks as fast as the machine allows, not at
        the pace of a sound card, which is what a host does when it renders offline.
    */
    bool setupProcessing (double sampleRate, int maxBlockSize, int numOutputChannels,
                          ProcessMode mode = ProcessMode::offline);

    /** Stops processing and deactivates the component (undone by setupProcessing). */
    void stopProcessing();

    bool isProcessing() const noexcept { return processing; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getMaximumBlockSize() const noexcept { return maxBlockSize; }
    int getNumOutputChannels() const noexcept { return numOutputChannels; }

    /** Renders one block into the caller's channel buffers. Events must lie inside the block; they are
        delivered in time order. Parameter changes, and values set with setParameterNormalized since
        the last block, reach the processor as parameter changes and the controller as its new values.
    */
    bool process (float* const* outputs, int numChannels, int numSamples, const std::vector<MidiEvent>& events = {},
                  const std::vector<ParameterValue>& changes = {});

    /** What a host's audio thread does with a block: the notes go to IAudioProcessor::process as events
        and the changes as parameter changes, and nothing else is touched. The edit controller is neither
        asked nor told (a host keeps it in step from its UI thread), so another thread may meanwhile save
        and restore the state. Takes what hosts send and process() refuses: blocks of no samples (their
        changes at offset 0), and with includeBuses false blocks without any audio buses, the form in
        which hosts flush parameter changes.

        Only notes are taken: other MIDI messages need the controller's MIDI mapping, which is not asked
        here. Values set with setParameterNormalized stay queued for the next process().
    */
    bool processAudioOnly (float* const* outputs, int numChannels, int numSamples,
                           const std::vector<MidiEvent>& notes = {}, const std::vector<ParameterValue>& changes = {},
                           bool includeBuses = true);

    //==============================================================================
    int getParameterCount() const;
    std::optional<ParameterDescription> getParameterInfo (int index) const;
    std::vector<ParameterDescription> getParameters() const;
    std::optional<ParameterDescription> findParameter (std::string_view title) const;

    double getParameterNormalized (uint32_t id) const;

    /** Sets the value in the controller and sends it to the processor with the next block. */
    bool setParameterNormalized (uint32_t id, double normalized);

    /** Sets a value typed as text (UTF-8, in the parameter's own units, e.g. "-12" for a gain in dB)
        as a user typing into a host's parameter field does: the controller turns the text into a value,
        which then goes as setParameterNormalized. Controllers need not publish plain ranges (JUCE's do
        not), but every one reads typed text.
    */
    bool setParameterFromText (uint32_t id, const std::string& text);

    double normalizedParamToPlain (uint32_t id, double normalized) const;
    double plainParamToNormalized (uint32_t id, double plain) const;

    /** The parameter a MIDI controller (0..127, or the pressure / pitch-bend numbers) is mapped to. */
    std::optional<uint32_t> getMidiControllerParameter (int busIndex, int channel, int controllerNumber) const;

    //==============================================================================
    std::optional<InstrumentState> getState();

    /** Restores state as a host opening a project does: component, then the controller from the
        component's state, then the controller's own. An empty controller blob is skipped.
    */
    bool setState (const InstrumentState&);

    /** Writes the state as a VST3 preset file (.vstpreset), the form hosts exchange: the component's
        class id, the component's state and the controller's own, in Steinberg's PresetFile layout.
    */
    bool savePreset (const std::string& path);

    /** Restores a .vstpreset as a host loading one does; refuses one saved for another class. */
    bool loadPreset (const std::string& path);

private:
    explicit HostedInstrument (std::shared_ptr<HostedModule>);

    bool fail (std::string reason);
    const Steinberg::TUID& classId() const noexcept;
    bool createAndConnect (const VST3::Hosting::ClassInfo&);
    bool syncControllerWithComponentState();
    bool activateMainBuses();
    void prepareBusBuffers();
    bool checkBlock (float* const* outputs, int numChannels, int numSamples, int minimumSamples);
    void clearQueues();
    void queueParameterChange (uint32_t id, double normalized, int sampleOffset);
    bool queueEvents (const std::vector<MidiEvent>&, int numSamples);
    bool queueParameterChanges (const std::vector<ParameterValue>&, int numSamples);
    bool runProcessor (float* const* outputs, int numChannels, int numSamples, bool includeBuses);

    // The module is declared first so it is released last, after every object it implements.
    std::shared_ptr<HostedModule> module;
    ClassDescription classDescription;

    Steinberg::IPtr<Steinberg::Vst::PlugProvider> provider;
    Steinberg::IPtr<Steinberg::Vst::IComponent> component;
    Steinberg::IPtr<Steinberg::Vst::IAudioProcessor> audioProcessor;
    Steinberg::IPtr<Steinberg::Vst::IEditController> controller;
    Steinberg::IPtr<Steinberg::Vst::IEditController2> controller2;
    Steinberg::IPtr<Steinberg::Vst::IUnitInfo> unitInfo;
    Steinberg::IPtr<Steinberg::Vst::IMidiMapping> midiMapping;
    Steinberg::IPtr<ComponentHandler> componentHandler;

    std::unique_ptr<Steinberg::Vst::HostProcessData> processData;
    Steinberg::IPtr<Steinberg::Vst::EventList> inputEvents;
    int eventCapacity = 0;
    Steinberg::IPtr<Steinberg::Vst::ParameterChanges> inputChanges;
    Steinberg::IPtr<Steinberg::Vst::ParameterChanges> outputChanges;
    std::vector<std::vector<float>> silentInputs; // every input bus, fed silence
    std::vector<std::vector<float>> spareOutputs; // outputs other than the main one, discarded
    Steinberg::Vst::ProcessContext processContext {};
    bool hasEventInput = false;
    bool active = false;
    bool processing = false;
    double sampleRate = 0.0;
    int maxBlockSize = 0;
    int numOutputChannels = 0;

    std::string lastError;
};

} // namespace kaldro5::hosting
