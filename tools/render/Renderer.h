#pragma once

#include "NoteSchedule.h"
#include "RenderOptions.h"

#include <functional>

namespace kaldro5::render
{
/** Hosts the module as a DAW does and plays the schedule through it into a WAV file. The file appears
    only when the whole render succeeded; on failure nothing is left behind and error says why.
    progress, when given, hears the fraction done (0..1) now and then.
*/
bool renderToFile (const RenderOptions& options, const NoteSchedule& schedule, juce::String& error,
                   const std::function<void (double)>& progress = {});
} // namespace kaldro5::render
