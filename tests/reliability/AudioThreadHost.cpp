/*
 * Drives a hosted VST3 instrument by filling one reusable process data structure and handing it
 * straight to the audio processor. The constructor lays out the buses and points them at a silent
 * buffer; process then refills the event and parameter queues and lends the caller's output
 * pointers to the main bus. This state is kept between calls, so calls to process must not
 * overlap.
 */
#include "AudioThreadHost.h"

#include "public.sdk/source/vst/hosting/eventlist.h"
#include "public.sdk/source/vst/hosting/parameterchanges.h"
#include "public.sdk/source/vst/hosting/processdata.h"

using namespace Steinberg;

struct AudioThreadHost::Buffers
{
    Vst::HostProcessData data;
    IPtr<Vst::EventList> events = owned (new Vst::EventList (4096));
    IPtr<Vst::ParameterChanges> changes = owned (new Vst::ParameterChanges (16));
    Vst::ProcessContext context {};
    std::vector<float> silence;
};

AudioThreadHost::AudioThreadHost (kaldro5::hosting::HostedInstrument& instrumentToDrive, int maxBlockSize)
    : instrument (instrumentToDrive),
      buffers (std::make_unique<Buffers>())
{
    auto& data = buffers->data;
    data.prepare (*instrument.getComponent(), 0, Vst::kSample32);
    // One channel of maxBlockSize samples serves several channels at once, so a block with buses
    // must not be longer than that.
    buffers->silence.assign ((size_t) maxBlockSize, 0.0f);

    // Every bus but the main output reads or writes silence the caller never sees.
    for (int32 bus = 0; bus < data.numInputs; ++bus)
        for (int32 channel = 0; channel < data.inputs[bus].numChannels; ++channel)
            data.setChannelBuffer (Vst::kInput, bus, channel, buffers->silence.data());

    for (int32 bus = 1; bus < data.numOutputs; ++bus)
        for (int32 channel = 0; channel < data.outputs[bus].numChannels; ++channel)
            data.setChannelBuffer (Vst::kOutput, bus, channel, buffers->silence.data());

    // Read once here: a later change of the instrument's sample rate does not reach the context.
    buffers->context.sampleRate = instrument.getSampleRate();
    buffers->context.tempo = 120.0;
    buffers->context.state = Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid;
}

// Defined here because unique_ptr needs the complete Buffers type to delete it.
AudioThreadHost::~AudioThreadHost() = default;

bool AudioThreadHost::process (float* const* outputs, int numChannels, int numSamples,
                               const std::vector<Note>& notes,
                               const std::vector<kaldro5::hosting::ParameterValue>& changes,
                               bool includeBuses)
{
    auto& data = buffers->data;
    buffers->events->clear();
    buffers->changes->clearQueue();

    for (const auto& note : notes)
    {
        Vst::Event event {};
        event.sampleOffset = note.sampleOffset;
        event.flags = Vst::Event::kIsLive;

        if (note.velocity > 0.0f)
        {
            event.type = Vst::Event::kNoteOnEvent;
            // A note id of -1 means none is given, so a note-off is matched to its note by channel
            // and pitch.
            event.noteOn = { (int16) note.channel, (int16) note.pitch, 0.0f, note.velocity, 0, -1 };
        }
        else
        {
            event.type = Vst::Event::kNoteOffEvent;
            event.noteOff = { (int16) note.channel, (int16) note.pitch, 0.0f, -1, 0.0f };
        }

        buffers->events->addEvent (event);
    }

    for (const auto& change : changes)
    {
        int32 index = 0;

        if (auto* queue = buffers->changes->addParameterData (change.id, index))
            queue->addPoint (change.sampleOffset, change.normalized, index);
    }

    // Remembered because a block without buses sets both counts to zero; they are put back after
    // the call, or later blocks would lose their buses.
    const auto numInputs = data.numInputs;
    const auto numOutputs = data.numOutputs;

    if (includeBuses)
        data.setChannelBuffers (Vst::kOutput, 0, const_cast<float**> (outputs), numChannels);
    else
        data.numInputs = data.numOutputs = 0;

    data.numSamples = numSamples;
    data.inputEvents = buffers->events;
    data.inputParameterChanges = buffers->changes;
    data.outputParameterChanges = nullptr;
    data.processContext = &buffers->context;

    const auto result = instrument.getAudioProcessor()->process (data);

    data.numInputs = numInputs;
    data.numOutputs = numOutputs;
    // Moves on even when the call failed: two blocks of 256 reach 512, and a block of zero samples
    // leaves it there.
    buffers->context.projectTimeSamples += numSamples;
    return result == kResultOk;
}
