/*
 * Runs the plug-in block by block, from negotiating the format to handing over notes, parameter
 * changes and buffers. Setup must succeed before a block is accepted, and the processing flag
 * guards this. Each block is checked, its queues are emptied and refilled, and then the processor
 * runs on the shared process data. One entry point keeps the edit controller in step with the
 * processor, the other leaves the controller alone. Musical time advances with the samples
 * rendered and starts again at zero with each setup.
 */
#include "kaldro5/hosting/HostedInstrument.h"

#include "ComponentHandler.h"

#include "public.sdk/source/vst/hosting/eventlist.h"
#include "public.sdk/source/vst/hosting/parameterchanges.h"
#include "public.sdk/source/vst/hosting/processdata.h"

#include "pluginterfaces/vst/ivstevents.h"

#include <algorithm>

namespace kaldro5::hosting
{

using namespace Steinberg;

namespace
{

constexpr double hostTempo = 120.0;

bool isNote (const MidiEvent& event)
{
    return event.type == MidiEvent::Type::noteOn || event.type == MidiEvent::Type::noteOff;
}

// Both kinds go to event bus 0 with a note id of -1, which in VST3 means that there is none, so a
// note-off finds its note by channel and pitch.
Vst::Event toNoteEvent (const MidiEvent& event)
{
    Vst::Event result {};
    result.busIndex = 0;
    result.sampleOffset = event.sampleOffset;
    result.flags = Vst::Event::kIsLive;

    if (event.type == MidiEvent::Type::noteOn)
    {
        result.type = Vst::Event::kNoteOnEvent;
        result.noteOn = {
            static_cast<int16> (event.channel), static_cast<int16> (event.pitch), 0.0f, event.velocity, 0, -1
        };
    }
    else
    {
        result.type = Vst::Event::kNoteOffEvent;
        result.noteOff = { static_cast<int16> (event.channel), static_cast<int16> (event.pitch), event.velocity, -1,
                           0.0f };
    }

    return result;
}

// For a controller event the pitch field carries the controller number. Notes give an empty
// result, and queueEvents dereferences the result for whatever is not a note, so a new event type
// needs a case here.
std::optional<Vst::CtrlNumber> controllerNumberOf (const MidiEvent& event)
{
    switch (event.type)
    {
        case MidiEvent::Type::controller: return static_cast<Vst::CtrlNumber> (event.pitch);
        case MidiEvent::Type::pitchBend: return static_cast<Vst::CtrlNumber> (Vst::kPitchBend);
        case MidiEvent::Type::channelPressure: return static_cast<Vst::CtrlNumber> (Vst::kAfterTouch);
        case MidiEvent::Type::noteOn:
        case MidiEvent::Type::noteOff: break;
    }

    return std::nullopt;
}

// Leaves the controller where the processor is at the end of the block.
void sendFinalValues (Vst::IParameterChanges& changes, Vst::IEditController& controller)
{
    // Only the last point of each queue counts: points at offsets 0, 64 and 200 leave the
    // controller with the value at 200. The controller is called directly, because
    // setParameterNormalized would also add a pending edit and send the same value to the
    // processor again in the next block.
    for (int32 i = 0, n = changes.getParameterCount(); i < n; ++i)
    {
        auto* queue = changes.getParameterData (i);
        const auto numPoints = queue != nullptr ? queue->getPointCount() : 0;
        int32 offset = 0;
        Vst::ParamValue value = 0.0;

        if (numPoints > 0 && queue->getPoint (numPoints - 1, offset, value) == kResultTrue)
            controller.setParamNormalized (queue->getParameterId(), value);
    }
}

} // namespace

// The order follows the VST3 life cycle: layout, bus activation and setup need an inactive
// component, then come activation and the start of processing. The argument tests stand before
// stopProcessing, so a bad argument leaves a running instrument running. A failure after that
// point leaves it stopped, and the processing flag stays false until the last step has succeeded.
bool HostedInstrument::setupProcessing (double newSampleRate, int newMaxBlockSize, int newNumOutputChannels,
                                        ProcessMode mode)
{
    if (component == nullptr)
        return fail ("the instrument has been released");

    if (newNumOutputChannels != 1 && newNumOutputChannels != 2)
        return fail ("only mono or stereo output is supported");

    if (newSampleRate <= 0.0 || newMaxBlockSize <= 0)
        return fail ("the sample rate and block size must be positive");

    // Also makes a repeated setup possible, since setOutputArrangement refuses to work on an
    // active component.
    stopProcessing();

    if (! setOutputArrangement (newNumOutputChannels == 1 ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo))
        return false;

    // Asks the bus again instead of relying on the accepted layout, because process passes exactly
    // this many channel pointers.
    const auto output = getBusInfo (Vst::kAudio, Vst::kOutput, 0);

    if (! output || output->channelCount != newNumOutputChannels)
        return fail ("the main output does not have the channel count it accepted");

    if (! activateMainBuses())
        return false;

    if (audioProcessor->canProcessSampleSize (Vst::kSample32) != kResultTrue)
        return fail ("the processor cannot process 32-bit samples");

    Vst::ProcessSetup setup { mode == ProcessMode::realtime ? Vst::kRealtime : Vst::kOffline, Vst::kSample32,
                              newMaxBlockSize, newSampleRate };

    if (audioProcessor->setupProcessing (setup) != kResultOk)
        return fail ("the processor refused the processing setup");

    // Stored before the buffers are prepared, as prepareBusBuffers sizes them by maxBlockSize.
    sampleRate = newSampleRate;
    maxBlockSize = newMaxBlockSize;
    numOutputChannels = newNumOutputChannels;

    if (component->setActive (true) != kResultOk)
        return fail ("the component could not be activated");

    // Set at once, so that stopProcessing deactivates the component again if the start of
    // processing is refused below.
    active = true;
    prepareBusBuffers();

    // Every block says again which mode it is processed in.
    processData->processMode = setup.processMode;

    // Plug-ins are allowed not to implement setProcessing; only an explicit refusal counts.
    if (const auto result = audioProcessor->setProcessing (true); result != kResultOk && result != kNotImplemented)
    {
        stopProcessing();
        return fail ("the processor refused to start processing");
    }

    processing = true;

    // Resetting the whole context puts the song position back to 0, also when the instrument is
    // set up a second time.
    processContext = {};
    processContext.state = Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid
        | Vst::ProcessContext::kTimeSigValid | Vst::ProcessContext::kContTimeValid
        | Vst::ProcessContext::kProjectTimeMusicValid;
    processContext.sampleRate = sampleRate;
    processContext.tempo = hostTempo;
    processContext.timeSigNumerator = 4;
    processContext.timeSigDenominator = 4;
    return true;
}

void HostedInstrument::prepareBusBuffers()
{
    // A buffer size of 0 makes the SDK allocate the bus structures without sample memory; the
    // channel pointers are filled in here and, for the main output, in runProcessor.
    processData->prepare (*component, 0, Vst::kSample32);
    silentInputs.clear();
    spareOutputs.clear();

    // Plug-ins may read every input and write every output, active or not; only the main output is
    // the caller's, the rest get buffers of their own.
    const auto attach = [this] (Vst::BusDirection direction, int firstBus, auto& storage)
    {
        const auto numBuses = direction == Vst::kInput ? processData->numInputs : processData->numOutputs;
        auto* buses = direction == Vst::kInput ? processData->inputs : processData->outputs;

        for (int32 bus = firstBus; bus < numBuses; ++bus)
        {
            for (int32 channel = 0; channel < buses[bus].numChannels; ++channel)
            {
                // The process data keeps only a raw pointer to this memory, so a buffer must not
                // be resized or dropped while a block may still run. Each one holds maxBlockSize
                // samples, enough for the longest block checkBlock lets through.
                storage.emplace_back (size_t (maxBlockSize), 0.0f);
                processData->setChannelBuffer (direction, bus, channel, storage.back().data());
            }
        }
    };

    // Inputs start at bus 0 and outputs at bus 1, since output bus 0 receives the caller's
    // pointers with each block.
    attach (Vst::kInput, 0, silentInputs);
    attach (Vst::kOutput, 1, spareOutputs);
}

// Undoes the setup in reverse: processing ends before the component is deactivated. The flags make
// it harmless to call at any stage, for instance after a setup that got as far as activation but
// not to processing.
void HostedInstrument::stopProcessing()
{
    if (processing && audioProcessor != nullptr)
        audioProcessor->setProcessing (false);

    if (active && component != nullptr)
        component->setActive (false);

    processing = false;
    active = false;
}

// Renders a block and keeps the controller in step. Values are queued in the order of pending
// edits, events, then explicit changes, and an SDK queue replaces a point at an offset it already
// holds. If a pending edit says 0.3 and this block says 0.7 at offset 0, the processor therefore
// gets 0.7 alone. The controller is used without a null test because release clears the processing
// flag before it drops the controller.
bool HostedInstrument::process (float* const* outputs, int numChannels, int numSamples,
                                const std::vector<MidiEvent>& events, const std::vector<ParameterValue>& changes)
{
    if (! checkBlock (outputs, numChannels, numSamples, 1))
        return false;

    clearQueues();

    // Values the controller already holds reach the processor at the start of the block, so that
    // anything this block says about the same parameters comes after them.
    for (const auto& [id, value] : componentHandler->takePendingEdits())
        queueParameterChange (id, value, 0);

    if (! queueEvents (events, numSamples) || ! queueParameterChanges (changes, numSamples))
        return false;

    // Must wait until all input is queued, or the controller would miss the last value of the
    // block.
    sendFinalValues (*inputChanges, *controller);
    const auto processed = runProcessor (outputs, numChannels, numSamples, true);

    // Changes the processor makes itself are the controller's to show, as a host passes them on.
    sendFinalValues (*outputChanges, *controller);
    return processed;
}

// Renders without touching the edit controller: pending edits stay where they are until the next
// call of process, and changes made by the processor are not passed on. Without buses the call
// carries just events and parameter changes, and a block of 0 samples is allowed for that purpose.
bool HostedInstrument::processAudioOnly (float* const* outputs, int numChannels, int numSamples,
                                         const std::vector<MidiEvent>& notes,
                                         const std::vector<ParameterValue>& changes, bool includeBuses)
{
    if (! checkBlock (outputs, numChannels, numSamples, 0))
        return false;

    // Other MIDI events would need the mapping interface, which belongs to the edit controller.
    if (! std::all_of (notes.begin(), notes.end(), isNote))
        return fail ("only notes reach the processor without the edit controller");

    clearQueues();

    // The chain stops at the first failure, so the processor does not run on a half-filled queue.
    return queueEvents (notes, numSamples) && queueParameterChanges (changes, numSamples)
        && runProcessor (outputs, numChannels, numSamples, includeBuses);
}

bool HostedInstrument::checkBlock (float* const* outputs, int numChannels, int numSamples, int minimumSamples)
{
    if (! processing)
        return fail ("process called before setupProcessing");

    if (outputs == nullptr || numChannels != numOutputChannels)
        return fail ("expected " + std::to_string (numOutputChannels) + " output channels");

    if (numSamples < minimumSamples || numSamples > maxBlockSize)
        return fail ("the block size must lie in " + std::to_string (minimumSamples) + ".."
                     + std::to_string (maxBlockSize));

    return true;
}

void HostedInstrument::clearQueues()
{
    // The queues are members used again for each block; what is left in them would be played a
    // second time.
    inputEvents->clear();
    inputChanges->clearQueue();
    outputChanges->clearQueue();
}

// Expects a block that passed checkBlock and queues already filled. The process data outlives the
// call, so what is changed for one block has to be put back afterwards.
bool HostedInstrument::runProcessor (float* const* outputs, int numChannels, int numSamples, bool includeBuses)
{
    // Whatever the plug-in did to its inputs last time, they are silent again.
    for (auto& input : silentInputs)
        std::fill (input.begin(), input.end(), 0.0f);

    for (int32 bus = 0; bus < processData->numInputs; ++bus)
    {
        const auto numInputChannels = processData->inputs[bus].numChannels;
        // One bit stands for one channel, so a stereo bus gets (1 << 2) - 1 = 3. Shifting a 64-bit
        // value by 64 is undefined, hence the separate case for 64 channels or more.
        processData->inputs[bus].silenceFlags =
            numInputChannels >= 64 ? Vst::HostProcessData::kAllChannelsSilent : (uint64 (1) << numInputChannels) - 1;
    }

    // Kept because a block without buses sets both counts to 0, while later blocks still need the
    // real ones.
    const auto numInputs = processData->numInputs;
    const auto numOutputs = processData->numOutputs;

    if (includeBuses)
        processData->setChannelBuffers (Vst::kOutput, 0, const_cast<Vst::Sample32**> (outputs), numChannels);
    else
        processData->numInputs = processData->numOutputs = 0;

    processData->numSamples = numSamples;
    processData->inputEvents = inputEvents;
    processData->inputParameterChanges = inputChanges;
    processData->outputParameterChanges = outputChanges;
    processData->processContext = &processContext;

    const auto result = audioProcessor->process (*processData);

    processData->numInputs = numInputs;
    processData->numOutputs = numOutputs;
    // The position moves on even if the processor reports an error, so it always matches the
    // samples asked for.
    processContext.projectTimeSamples += numSamples;
    processContext.continousTimeSamples += numSamples;
    // Computed from the total rather than added up, so rounding errors do not accumulate. In
    // quarter notes, 24000 samples at 48000 Hz are 0.5 s, and 0.5 * 120 / 60 = 1.
    processContext.projectTimeMusic =
        static_cast<double> (processContext.projectTimeSamples) / sampleRate * hostTempo / 60.0;

    if (result != kResultOk)
        return fail ("process returned " + std::to_string (result));

    return true;
}

// Notes go to the event list, other MIDI events become parameter changes through the plug-in's
// mapping. Offsets are tested before anything is queued.
bool HostedInstrument::queueEvents (const std::vector<MidiEvent>& events, int numSamples)
{
    // A block of no samples still carries what happens at its start.
    const auto lastOffset = std::max (numSamples - 1, 0);
    const auto outside =
        std::find_if (events.begin(), events.end(),
                      [lastOffset] (const MidiEvent& e) { return e.sampleOffset < 0 || e.sampleOffset > lastOffset; });

    if (outside != events.end())
        return fail ("an event lies outside the block");

    std::vector<MidiEvent> ordered (events);
    // The sort must be stable: a note-off and a note-on at the same offset keep the caller's
    // order, which decides whether a repeated note sounds.
    std::stable_sort (ordered.begin(), ordered.end(),
                      [] (const MidiEvent& a, const MidiEvent& b) { return a.sampleOffset < b.sampleOffset; });

    const auto numNotes = static_cast<int> (std::count_if (ordered.begin(), ordered.end(), isNote));

    if (numNotes > 0 && ! hasEventInput)
        return fail ("the instrument has no event input for notes");

    if (numNotes > eventCapacity)
    {
        // Resizing an EventList discards its contents, and a full list refuses further events, so
        // room is made before the first one is added. From a capacity of 50, 60 notes raise it to
        // 100 and 130 notes to 130.
        eventCapacity = std::max (numNotes, 2 * eventCapacity);
        inputEvents->setMaxSize (eventCapacity);
    }

    for (const auto& event : ordered)
    {
        if (isNote (event))
        {
            auto note = toNoteEvent (event);
            inputEvents->addEvent (note);
        }
        // Controllers the plug-in does not map have no way in, just as in any VST3 host.
        else if (auto id = getMidiControllerParameter (0, event.channel, *controllerNumberOf (event)))
        {
            // For these events velocity carries the controller value, clamped because parameters
            // are normalised to 0..1.
            queueParameterChange (*id, std::clamp (static_cast<double> (event.velocity), 0.0, 1.0), event.sampleOffset);
        }
    }

    return true;
}

bool HostedInstrument::queueParameterChanges (const std::vector<ParameterValue>& changes, int numSamples)
{
    const auto lastOffset = std::max (numSamples - 1, 0);

    for (const auto& change : changes)
    {
        if (change.sampleOffset < 0 || change.sampleOffset > lastOffset)
            return fail ("a parameter change lies outside the block");

        // The negated form refuses NaN too, which would pass a test for being below 0 or above 1.
        if (! (change.normalized >= 0.0 && change.normalized <= 1.0))
            return fail ("a parameter value lies outside 0..1");

        queueParameterChange (change.id, change.normalized, change.sampleOffset);
    }

    return true;
}

// The SDK returns the existing queue if the id already has one in this block and keeps its points
// sorted by offset, so changes may arrive in any order.
void HostedInstrument::queueParameterChange (uint32_t id, double normalized, int sampleOffset)
{
    int32 queueIndex = 0;

    if (auto* queue = inputChanges->addParameterData (id, queueIndex))
    {
        int32 pointIndex = 0;
        queue->addPoint (sampleOffset, normalized, pointIndex);
    }
}

} // namespace kaldro5::hosting
