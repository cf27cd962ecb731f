/*
 * Describes the plug-in's buses and chooses which of them are used for rendering. Queries turn a
 * released instrument or a refused index into zero or an empty optional, while the changing
 * methods report through fail. The setup of processing first proposes the output layout and then
 * activates the main buses, both while the component is still inactive.
 */
#include "kaldro5/hosting/HostedInstrument.h"

#include "StringConversion.h"

#include <vector>

namespace kaldro5::hosting
{

using namespace Steinberg;

int HostedInstrument::getBusCount (Vst::MediaType type, Vst::BusDirection direction) const
{
    return component != nullptr ? component->getBusCount (type, direction) : 0;
}

std::optional<BusDescription> HostedInstrument::getBusInfo (Vst::MediaType type, Vst::BusDirection direction,
                                                            int index) const
{
    Vst::BusInfo info {};

    if (component == nullptr || component->getBusInfo (type, direction, index, info) != kResultOk)
        return std::nullopt;

    return BusDescription { textFromField (info.name), info.mediaType, info.direction,
                            info.channelCount,         info.busType,   info.flags };
}

std::optional<Vst::SpeakerArrangement> HostedInstrument::getOutputArrangement (int busIndex) const
{
    Vst::SpeakerArrangement arrangement = 0;

    if (audioProcessor == nullptr
        || audioProcessor->getBusArrangement (Vst::kOutput, busIndex, arrangement) != kResultOk)
        return std::nullopt;

    return arrangement;
}

// Changes the main output only, although the VST3 call takes the layouts of all audio buses
// together. VST3 allows this call only on an inactive component, hence the test of the active
// flag.
bool HostedInstrument::setOutputArrangement (Vst::SpeakerArrangement arrangement)
{
    if (audioProcessor == nullptr)
        return fail ("the instrument has been released");

    if (active)
        return fail ("bus arrangements cannot change while the component is active");

    // A host proposes a layout for every bus at once; inputs and any further outputs keep theirs.
    const auto collect = [this] (Vst::BusDirection direction)
    {
        std::vector<Vst::SpeakerArrangement> arrangements (static_cast<size_t> (getBusCount (Vst::kAudio, direction)),
                                                           Vst::SpeakerArr::kEmpty);

        // A bus that does not report its layout keeps the kEmpty it was filled with.
        for (size_t i = 0; i < arrangements.size(); ++i)
            audioProcessor->getBusArrangement (direction, static_cast<int32> (i), arrangements[i]);

        return arrangements;
    };

    auto inputs = collect (Vst::kInput);
    auto outputs = collect (Vst::kOutput);

    if (outputs.empty())
        return fail ("the instrument has no audio output");

    // With three outputs and a stereo request, the first entry becomes stereo and the other two go
    // back as they were read.
    outputs.front() = arrangement;

    // An instrument without audio inputs passes a count of 0 here, which is a valid proposal.
    if (audioProcessor->setBusArrangements (inputs.data(), static_cast<int32> (inputs.size()), outputs.data(),
                                            static_cast<int32> (outputs.size()))
        != kResultTrue)
        return fail ("the instrument refused the output arrangement");

    return true;
}

// Expects a component that is still held, which setupProcessing has tested. Audio inputs and
// further outputs are not activated here, yet they still get buffers in prepareBusBuffers. An
// instrument without event input passes too; queueEvents then refuses notes.
bool HostedInstrument::activateMainBuses()
{
    if (component->activateBus (Vst::kAudio, Vst::kOutput, 0, true) != kResultOk)
        return fail ("the main audio output could not be activated");

    // Looked up once here: the audio thread may not ask the component.
    hasEventInput = getBusCount (Vst::kEvent, Vst::kInput) > 0;

    if (hasEventInput && component->activateBus (Vst::kEvent, Vst::kInput, 0, true) != kResultOk)
        return fail ("the main event input could not be activated");

    return true;
}

} // namespace kaldro5::hosting
