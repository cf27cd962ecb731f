#pragma once

#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <mutex>
#include <utility>
#include <vector>

namespace kaldro5::hosting
{

/** The host's side of the edit controller. Values the controller changes (its own edits, or ours set
    through the host) must reach the processor too, so they are kept here until the next block takes
    them. The controller may call in from its own thread, hence the lock.
*/
class ComponentHandler final
    : public Steinberg::U::Implements<Steinberg::U::Directly<Steinberg::Vst::IComponentHandler>>
{
public:
    using Edit = std::pair<Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue>;

    void addPendingEdit (Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue);
    std::vector<Edit> takePendingEdits();

    Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID) override;
    Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue) override;
    Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID) override;
    Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override;

private:
    std::mutex lock;
    std::vector<Edit> pendingEdits;
};

} // namespace kaldro5::hosting
