#include "ComponentHandler.h"

namespace kaldro5::hosting
{

void ComponentHandler::addPendingEdit (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value)
{
    const std::lock_guard<std::mutex> guard (lock);
    pendingEdits.emplace_back (id, value);
}

std::vector<ComponentHandler::Edit> ComponentHandler::takePendingEdits()
{
    const std::lock_guard<std::mutex> guard (lock);
    return std::exchange (pendingEdits, {});
}

Steinberg::tresult PLUGIN_API ComponentHandler::beginEdit (Steinberg::Vst::ParamID)
{
    return Steinberg::kResultOk;
}

Steinberg::tresult PLUGIN_API ComponentHandler::performEdit (Steinberg::Vst::ParamID id,
                                                             Steinberg::Vst::ParamValue value)
{
    addPendingEdit (id, value);
    return Steinberg::kResultOk;
}

Steinberg::tresult PLUGIN_API ComponentHandler::endEdit (Steinberg::Vst::ParamID)
{
    return Steinberg::kResultOk;
}

Steinberg::tresult PLUGIN_API ComponentHandler::restartComponent (Steinberg::int32)
{
    // Nothing is cached on this side: parameter texts and values are read from the controller on
    // every request, and bus layouts are queried again by setupProcessing.
    return Steinberg::kResultOk;
}

} // namespace kaldro5::hosting
