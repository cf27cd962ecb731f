#pragma once

#include "kaldro5/hosting/HostedInstrument.h"

#include <juce_core/juce_core.h>

namespace kaldro5::render
{
/** The renderer keeps an instrument's state as a VST3 preset (.vstpreset), the file hosts read and
    write: the instrument's class id, the component's state and the controller's.

    Files written by earlier versions of the renderer in a format of their own ("K5ST") are refused with
    a message saying so.
*/
bool saveStateFile (hosting::HostedInstrument& instrument, const juce::File& file, juce::String& error);
bool loadStateFile (hosting::HostedInstrument& instrument, const juce::File& file, juce::String& error);
} // namespace kaldro5::render
