/*
 * Reads and sets parameters through the edit controller, which holds the values a user would see.
 * The processor is not called from here: an accepted value is also left with the component handler
 * as a pending edit, and the next call of process delivers it. Parameters are listed by index but
 * read and set by id, and the two must not be mixed up.
 */
#include "kaldro5/hosting/HostedInstrument.h"

#include "ComponentHandler.h"
#include "StringConversion.h"

#include "public.sdk/source/vst/utility/stringconvert.h"

#include <algorithm>

namespace kaldro5::hosting
{

using namespace Steinberg;

int HostedInstrument::getParameterCount() const
{
    return controller != nullptr ? controller->getParameterCount() : 0;
}

std::optional<ParameterDescription> HostedInstrument::getParameterInfo (int index) const
{
    Vst::ParameterInfo info {};

    if (controller == nullptr || controller->getParameterInfo (index, info) != kResultOk)
        return std::nullopt;

    return ParameterDescription { info.id,
                                  textFromField (info.title),
                                  textFromField (info.shortTitle),
                                  textFromField (info.units),
                                  info.stepCount,
                                  info.defaultNormalizedValue,
                                  info.unitId,
                                  info.flags };
}

// A parameter whose description cannot be read is skipped, so positions in the result may differ
// from the controller's indices: if index 1 of 3 fails, index 2 lands at position 1.
std::vector<ParameterDescription> HostedInstrument::getParameters() const
{
    std::vector<ParameterDescription> parameters;

    for (int i = 0, n = getParameterCount(); i < n; ++i)
        if (auto info = getParameterInfo (i))
            parameters.push_back (std::move (*info));

    return parameters;
}

// The comparison is exact, including case, and the first of several equal titles wins.
std::optional<ParameterDescription> HostedInstrument::findParameter (std::string_view title) const
{
    for (int i = 0, n = getParameterCount(); i < n; ++i)
        if (auto info = getParameterInfo (i); info && info->title == title)
            return info;

    return std::nullopt;
}

double HostedInstrument::getParameterNormalized (uint32_t id) const
{
    // The 0.0 of a released instrument looks the same as a parameter that really stands at 0.
    return controller != nullptr ? controller->getParamNormalized (id) : 0.0;
}

bool HostedInstrument::setParameterNormalized (uint32_t id, double normalized)
{
    if (controller == nullptr)
        return fail ("the instrument has been released");

    // Written as a negated range test so that NaN, which fails both comparisons, is refused as
    // well.
    if (! (normalized >= 0.0 && normalized <= 1.0))
        return fail ("a parameter value lies outside 0..1");

    if (controller->setParamNormalized (id, normalized) != kResultOk)
        return fail ("the controller refused a value for parameter " + std::to_string (id));

    // Queued only after the controller has accepted the value, so a refused one never reaches the
    // processor and the two halves keep agreeing.
    componentHandler->addPendingEdit (id, normalized);
    return true;
}

bool HostedInstrument::setParameterFromText (uint32_t id, const std::string& text)
{
    if (controller == nullptr)
        return fail ("the instrument has been released");

    // The plug-in interface takes a pointer to mutable UTF-16 text, hence a local copy that is not
    // const.
    auto typed = VST3::StringConvert::convert (text);
    Vst::ParamValue normalized = 0.0;

    if (controller->getParamValueByString (id, reinterpret_cast<Vst::TChar*> (typed.data()), normalized) != kResultOk)
        return fail ("the controller does not accept \"" + text + "\" for parameter " + std::to_string (id));

    // A plug-in's rounding may land just outside the range, so 1.0000001 is taken as 1.0 rather
    // than refused. NaN passes through clamp and is refused by setParameterNormalized.
    return setParameterNormalized (id, std::clamp (normalized, 0.0, 1.0));
}

double HostedInstrument::normalizedParamToPlain (uint32_t id, double normalized) const
{
    return controller != nullptr ? controller->normalizedParamToPlain (id, normalized) : 0.0;
}

double HostedInstrument::plainParamToNormalized (uint32_t id, double plain) const
{
    return controller != nullptr ? controller->plainParamToNormalized (id, plain) : 0.0;
}

// Empty when the controller has no MIDI mapping, when it assigns nothing to this controller, or
// after release. Numbers above 127 are valid too: VST3 uses 128 for channel pressure and 129 for
// pitch bend.
std::optional<uint32_t> HostedInstrument::getMidiControllerParameter (int busIndex, int channel,
                                                                      int controllerNumber) const
{
    Vst::ParamID id = Vst::kNoParamId;

    if (midiMapping == nullptr
        || midiMapping->getMidiControllerAssignment (busIndex, static_cast<int16> (channel),
                                                     static_cast<Vst::CtrlNumber> (controllerNumber), id)
            != kResultTrue)
        return std::nullopt;

    return id;
}

} // namespace kaldro5::hosting
